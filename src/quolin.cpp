// The entry point: one run in the working folder, its failures reported on standard error
// with their exit status.
#include <iostream>
#include <new>

#include "arrays.hpp"
#include "driver/run.hpp"
#include "run_failure.hpp"

int main() {
  // Records end with CR LF written explicitly; on this platform standard output passes
  // them unchanged.
  try {
    return quolin::run(std::cout);
  } catch (const quolin::RunFailure& failure) {
    std::cout.flush();
    for (const auto& line : failure.lines()) std::cerr << line << '\n';
    return failure.exit_status();
  } catch (const quolin::ArraySizeError& error) {
    std::cout.flush();
    std::cerr << "Array size error: " << error.what() << '\n';
    return 2;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << "Operating system error: Cannot allocate memory\n"
                 "Allocation would exceed memory limit\n";
    return 1;
  }
}
