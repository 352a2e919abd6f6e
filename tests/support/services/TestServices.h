#pragma once

#include "shell/AppServices.h"

#include <memory>

namespace quillo::test {

// The application's services for the running test: a fresh set on the temporary home, wired as in
// the application, made on first use and dropped when the test ends, so no test sees another's
// state.
AppServices& services();

// Another set, wired as in the application, for a test that needs one of its own.
std::unique_ptr<AppServices> freshServices();

}  // namespace quillo::test
