// The warning gate's own source (tests/CMakeLists.txt), never part of a product target: it holds
// one warning, which our warning options must turn into an error that fails the compile.
int deliberateWarning();

int deliberateWarning()
{
    int unused = 0;
    return 1;
}
