// The sanitizers' run-time settings of a QX_SANITIZE build, linked into every program of it, so
// that a test program, its listing of tests and the tool a journey starts all run with them.
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the environment still override each setting.
// README.md says what is turned off or suppressed, and why.

extern "C" {

// new_delete_type_mismatch: the browser engine (Chromium inside Qt WebEngine, built without
// the sanitizers but calling their operator delete) frees objects through a sized delete with
// a size other than the one it allocated, and the check cannot be limited to a library. Of
// ours, such a mismatch needs a delete through a base without a virtual destructor, which
// the compiler reports (-Wdelete-non-virtual-dtor, part of -Wall).
const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

// The engine's own leaks, by library; see the file.
const char* __lsan_default_options() {
    return "suppressions=" QX_SANITIZER_DIR "/lsan.supp:print_suppressions=0";
}

// Undefined behaviour ends the program with a report, as an address error does.
const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
}
