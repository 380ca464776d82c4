# Checks of the jar and its pom: the jar's contents and metadata, the pom's
# coordinates and JNA version, and a Java host with nothing but JNA and the
# jar on its class path.

# Unpacks the jar under $ROOT/packages/jar and checks what it holds: the
# classes, the manifest and Maven metadata (the pom beside it in dist/ among
# them), and the library of every platform in its place, under JNA's
# resource prefix.
unpack_jar() {
  local packages=$ROOT/packages classes
  mkdir -p "$packages/jar"
  (cd "$packages/jar" && unzip -q "$DIST/ravczip-$VERSION.jar")
  classes=$(cd bindings/java && ls org/ravczip/*.java | sed 's/\.java$/.class/')
  expect_listing "ravczip-$VERSION.jar" "$(unzip -Z1 "$DIST/ravczip-$VERSION.jar" | grep -v '/$' | grep -v '\$.*\.class$')" \
    "$classes
META-INF/MANIFEST.MF
META-INF/maven/org.ravczip/ravczip/pom.xml
META-INF/maven/org.ravczip/ravczip/pom.properties
linux-x86-64/libravczip.so
linux-aarch64/libravczip.so
win32-x86-64/ravczip.dll
win32-x86/ravczip.dll"
  cmp -s "$DIST/ravczip-$VERSION.pom" "$packages/jar/META-INF/maven/org.ravczip/ravczip/pom.xml" ||
    fail "ravczip-$VERSION.pom is not the pom inside the jar"
  grep -qx "version=$VERSION" "$packages/jar/META-INF/maven/org.ravczip/ravczip/pom.properties" ||
    fail "the jar's pom.properties does not give the version $VERSION"
  tr -d '\r' <"$packages/jar/META-INF/MANIFEST.MF" | grep -qx "Automatic-Module-Name: org.ravczip" ||
    fail "the jar's manifest does not name the module org.ravczip, its package"
  check_pom_coordinates "$DIST/ravczip-$VERSION.pom"
  check_pom_jna_version "$DIST/ravczip-$VERSION.pom"
}

# The pom is well-formed XML and gives, as Maven reads them, the
# coordinates that README.md names: org.ravczip:ravczip:$VERSION, a jar.
check_pom_coordinates() {
  local pom=$1 field expected found
  xmllint --noout "$pom" || fail "$(basename "$pom") is not well-formed XML"
  for field in groupId:org.ravczip artifactId:ravczip version:$VERSION packaging:jar modelVersion:4.0.0; do
    expected=${field#*:}
    found=$(xmllint --xpath "string(/*[local-name()='project']/*[local-name()='${field%%:*}'])" "$pom")
    [ "$found" = "$expected" ] || fail "$(basename "$pom") gives the ${field%%:*} '$found', not '$expected'"
  done
}

# The pom names the JNA that the jar was compiled and is tested against:
# Debian's.
check_pom_jna_version() {
  local debian named
  debian=$(unzip -p "$JNA_JAR" META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Bundle-Version: //p')
  named=$(sed -n '/<artifactId>jna<\/artifactId>/{n;s|^ *<version>\(.*\)</version>$|\1|p}' "$1")
  [ -n "$debian" ] && [ "$named" = "$debian" ] ||
    fail "the pom depends on JNA '$named', but $JNA_JAR is JNA '$debian'"
}

# A Java host with nothing but JNA and the jar on its class path loads the
# library the jar carries.
check_jar_host() {
  local jar=$DIST/ravczip-$VERSION.jar
  package_host "ravczip-$VERSION.jar" "jar:file:$jar!/linux-x86-64/libravczip.so" \
    java -cp "$JNA_JAR:$jar" "$CONSUMERS/Consumer.java"
}

# The jar in Debian's arm64 JVM with its JNA, nothing else on the class
# path but the consumer, builds an archive with the library under the jar's
# linux-aarch64/.
check_arm64_jar() {
  local root dir=$ROOT/arm64-jar jar=$DIST/ravczip-$VERSION.jar loaded
  root=$(arm64_sysroot java "${ARM64_JAVA_PINS[@]}")
  rm -rf "$dir"
  mkdir -p "$dir/classes" "$dir/swapped/linux-aarch64"
  # Compiled here: javac in the emulated JVM would take a minute.
  javac --release 11 -cp "$root/$ARM64_JNA_JAR:$jar" -d "$dir/classes" "$CONSUMERS/Consumer.java" ||
    fail "the jar's consumer does not compile"
  loaded=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" "$root/$ARM64_JAVA" \
    -cp "$root/$ARM64_JNA_JAR:$jar:$dir/classes" Consumer "$dir/java.zip") ||
    fail "the jar could not build an archive in the arm64 JVM"
  [ "$loaded" = "jar:file:$jar!/linux-aarch64/libravczip.so" ] || fail "the jar loaded $loaded in the arm64 JVM, not its own"
  check_archive "$dir/java.zip" true
  echo "release: ravczip-$VERSION.jar built an archive in Debian's arm64 JVM with the library of its linux-aarch64/" >&2
  cp "$jar" "$dir/swapped.jar"
  cp "$ROOT/packages/jar/linux-x86-64/libravczip.so" "$dir/swapped/linux-aarch64/"
  jar --update --file "$dir/swapped.jar" -C "$dir/swapped" linux-aarch64/libravczip.so
  arm64_expect_refused "the jar in the arm64 JVM" env -C "$ROOT" -u RAVCZIP_LIBRARY qemu-aarch64-static -L "$root" \
    "$root/$ARM64_JAVA" -cp "$root/$ARM64_JNA_JAR:$dir/swapped.jar:$dir/classes" Consumer "$dir/swapped.zip"
}
