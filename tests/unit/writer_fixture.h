// A ZipWriter over its own output stream, for tests of the writer layer.
#ifndef RAVCZIP_WRITER_FIXTURE_H
#define RAVCZIP_WRITER_FIXTURE_H

#include <string>

#include "test_support.h"
#include "zip/zip_writer.h"

namespace testsupport {

// Owns a writer and the output stream it writes to. `outSize` follows
// MemStreamOpen: positive fixed, 0 or negative growable.
class OwnedWriter {
public:
    explicit OwnedWriter(int32_t outSize = 0) : out_(OpenStream(nullptr, outSize, "w")) {
        writer_ = ZipWriter{};
        if (out_ != nullptr) ready_ = ZipWriterInit(&writer_, out_.get()) != nullptr;
    }
    ~OwnedWriter() {
        if (ready_) ZipWriterRelease(&writer_);
    }
    OwnedWriter(const OwnedWriter&) = delete;
    OwnedWriter& operator=(const OwnedWriter&) = delete;

    bool ready() const { return ready_; }
    ZipWriter* get() { return &writer_; }
    ZipWriter* operator->() { return &writer_; }
    MemStream* out() { return out_.get(); }
    uint32_t count() const { return writer_.entries->count; }

    // Adds `data` under `name` through ZipAddEntry.
    int Add(const std::string& name, const Bytes& data) {
        StreamPtr input = ReadStream(data);
        return ZipAddEntry(&writer_, input.get(), name.c_str());
    }

    // Completes the archive and returns it: the stream's bytes from 0 to the
    // position the completion reached. Empty when the completion fails.
    Bytes Complete(int* result = nullptr) {
        int rc = ZipWriteCentralDirectory(&writer_);
        if (result != nullptr) *result = rc;
        if (rc != ZipOk) return Bytes();
        return StreamBytes(out_.get(), 0, out_->position);
    }

private:
    StreamPtr out_;
    ZipWriter writer_;
    bool ready_ = false;
};

}  // namespace testsupport

#endif
