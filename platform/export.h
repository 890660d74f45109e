/// @file
/// @brief VYX_COMPORT_API, the mark of what the serial-port library exports.
///
/// The library is built with every symbol hidden; the classes and functions of the public headers
/// carry this mark, so that the shared library libvyx-comport.so.1 exports them and nothing else.
/// The private member functions of those classes, and the classes nested in them for their own
/// use, are marked VYX_COMPORT_HIDDEN so that they stay inside. In a static library, and where
/// objects have no symbol visibility (Windows), the marks mean nothing.
#pragma once

// Symbol visibility is a feature of ELF objects (GCC and Clang say so with __ELF__); on Windows
// the library is static only.
#if defined(__ELF__)
/// Gives a class (with its members, virtual table and type information) or a function default
/// visibility, so that the shared library exports it.
#define VYX_COMPORT_API __attribute__((visibility("default")))
/// Keeps a member of an exported class inside the shared library.
#define VYX_COMPORT_HIDDEN __attribute__((visibility("hidden")))
#else
#define VYX_COMPORT_API
#define VYX_COMPORT_HIDDEN
#endif
