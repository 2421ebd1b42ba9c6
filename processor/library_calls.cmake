# SPDX-License-Identifier: MIT
# The library's calls into the C and C++ libraries (malloc, memcpy, operator new and a
# hundred others) go through the program's table of addresses, which the system fills
# as it loads the program, instead of through stubs that look each function up by name
# on its first call. Those lookups fell in a process's first conversion: about 9,000
# instructions, and their reads of the libraries' symbol tables, in the 110,000 of a
# short note's first conversion. The program's start does them now, among the
# thousands it does already. Only the library's own code is compiled so; nothing of
# the process changes.
target_compile_options(processor PRIVATE -fno-plt)
