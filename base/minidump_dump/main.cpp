/*
 * Reads the whole file named on the command line into memory and hands it to MinidumpPrinter; the
 * exit code is 0 when that reports a complete dump and 1 otherwise, usage errors included.
 */
#include "MinidumpPrinter.h"

#include <fstream>
#include <iostream>
#include <iterator>

namespace {
constexpr std::streamoff MaxFileSize = std::streamoff(1) << 30;
}

// minidump_dump <file>: prints the minidump's streams as text on standard output.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: minidump_dump <minidump-file>\n";
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
    if (!file) {
        std::cerr << "minidump_dump: cannot open " << argv[1] << "\n";
        return 1;
    }
    // The file was opened at its end, so this position is its size.
    const std::streamoff size = file.tellg();
    if (size < 0 || size > MaxFileSize) {
        std::cerr << "minidump_dump: " << argv[1] << " is too large\n";
        return 1;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    // An empty file skips the read and still goes to the printer.
    if (size > 0 && !file.read(reinterpret_cast<char *>(bytes.data()), size)) {
        std::cerr << "minidump_dump: cannot read " << argv[1] << "\n";
        return 1;
    }
    MinidumpPrinter printer(std::move(bytes));
    return printer.print(std::cout, std::cerr) ? 0 : 1;
}
