// Go's archive/zip as a benchmark peer, with flate.BestCompression
// registered, into a bytes.Buffer.
// Usage: go-bench FILE COUNT SIZE REPS; prints one JSON line.
// Only the building of the archive is timed; the input is read and hashed first.
package main

import (
	"archive/zip"
	"bytes"
	"compress/flate"
	"crypto/sha256"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"io"
	"os"
	"strconv"
	"syscall"
	"time"
)

func build(names []string, input []byte, size int) int {
	var buffer bytes.Buffer
	writer := zip.NewWriter(&buffer)
	writer.RegisterCompressor(zip.Deflate, func(out io.Writer) (io.WriteCloser, error) {
		return flate.NewWriter(out, flate.BestCompression)
	})
	stamp := time.Date(2024, 1, 1, 0, 0, 0, 0, time.UTC)
	for i, name := range names {
		entry, err := writer.CreateHeader(&zip.FileHeader{Name: name, Method: zip.Deflate, Modified: stamp})
		if err != nil {
			panic(err)
		}
		if _, err := entry.Write(input[i*size : (i+1)*size]); err != nil {
			panic(err)
		}
	}
	if err := writer.Close(); err != nil {
		panic(err)
	}
	return buffer.Len()
}

func main() {
	if len(os.Args) != 5 {
		fmt.Fprintln(os.Stderr, "usage: go-bench FILE COUNT SIZE REPS")
		os.Exit(2)
	}
	count, _ := strconv.Atoi(os.Args[2])
	size, _ := strconv.Atoi(os.Args[3])
	reps, _ := strconv.Atoi(os.Args[4])
	file, err := os.ReadFile(os.Args[1])
	if err != nil || len(file) < count*size {
		fmt.Fprintln(os.Stderr, "cannot read the input")
		os.Exit(2)
	}
	input := file[:count*size]
	digest := sha256.Sum256(input)
	names := make([]string, count)
	for i := range names {
		names[i] = fmt.Sprintf("%06d.txt", i)
	}
	seconds := []float64{}
	length := 0
	for rep := 0; rep < reps; rep++ {
		start := time.Now()
		length = build(names, input, size)
		seconds = append(seconds, time.Since(start).Seconds())
	}
	var usage syscall.Rusage
	syscall.Getrusage(syscall.RUSAGE_SELF, &usage)
	line, _ := json.Marshal(map[string]interface{}{
		"peer": "go-archive-zip", "entries": count, "input_bytes": count * size,
		"sha256": hex.EncodeToString(digest[:]), "seconds": seconds,
		"archive_bytes": length, "max_rss_kb": usage.Maxrss,
	})
	fmt.Println(string(line))
}
