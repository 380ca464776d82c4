/* A shared library that loads but is not ravczip: it has none of the seven
 * exports. The binding tests point RAVCZIP_LIBRARY at it, as a host might
 * point it at the wrong file, and expect a message that names the file and
 * what it lacks. */
__attribute__((visibility("default"))) int ravczip_foreign_marker(void);

int ravczip_foreign_marker(void) {
    return 1;
}
