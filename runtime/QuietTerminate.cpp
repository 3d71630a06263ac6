// The Windows programs' and libraries' handler of last resort for an exception
// nobody caught. libstdc++'s own handler prints the exception's demangled type
// to stderr, which a GUI program does not have; it brings in the C++ demangler
// and MinGW's printf with its floating-point formatting, 50 to 77 KB of each
// binary. Ours ends the process the way that handler does after printing.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}
