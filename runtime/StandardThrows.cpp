// The helpers through which libstdc++'s containers and strings report misuse
// (a string past its maximum length, an index out of range, an empty function
// called). libstdc++'s own throw std::length_error and its kin, whose copy-on-write
// message strings and transactional-memory clones add about 15 KB to each binary.
// Ours throw one small exception with the same message: every handler in our code
// takes std::exception (or std::bad_alloc, which keeps its type), so nothing that
// catches them sees a difference but the type's name. libstdc++ defines all of
// these in one object: each of them is defined here, or that object comes back.
#include <exception>
#include <new>
#include <typeinfo>

namespace {

class StandardMisuse : public std::exception {
public:
    explicit StandardMisuse(const char* what) noexcept : what_(what ? what : "misuse of the standard library") {}
    const char* what() const noexcept override { return what_; }

private:
    const char* what_;  // a literal of libstdc++'s
};

[[noreturn]] void Throw(const char* what) { throw StandardMisuse(what); }

}  // namespace

namespace std {
void __throw_logic_error(const char* what) { Throw(what); }
void __throw_length_error(const char* what) { Throw(what); }
void __throw_out_of_range(const char* what) { Throw(what); }
// The format's arguments (positions and sizes) are left out of the message.
void __throw_out_of_range_fmt(const char* format, ...) { Throw(format); }
void __throw_invalid_argument(const char* what) { Throw(what); }
void __throw_domain_error(const char* what) { Throw(what); }
void __throw_range_error(const char* what) { Throw(what); }
void __throw_overflow_error(const char* what) { Throw(what); }
void __throw_underflow_error(const char* what) { Throw(what); }
void __throw_runtime_error(const char* what) { Throw(what); }
void __throw_bad_function_call() { Throw("bad_function_call"); }
// These keep their own types: they carry no message string.
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }
}  // namespace std
