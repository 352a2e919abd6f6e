#pragma once

namespace quillo {

// Sets the application and organisation names that decide where the preference file lives.
// Call before the application object is made.
void applyApplicationIdentity();

}  // namespace quillo
