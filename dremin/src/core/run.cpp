// The public entry point that needs the platform's backend: the run operation.
#include "core/application.hpp"
#include "core/backend.hpp"
#include "dremin/app.hpp"

namespace dremin {

Error Builder::run(AppContext context) && {
  // The backend lives until the process ends, as the application does.
  Backend* backend = make_native_backend().release();
  return run_application(
      *backend, std::move(context), std::move(facilities_), command_handler(),
      development_ ? BuildFlavour::Development : BuildFlavour::Release, limits_,
      RunHooks{.window_closed = std::move(window_closed_), .exit = std::move(exit_)});
}

}  // namespace dremin
