#include "steadix_app.h"
namespace steadix {
SteadixApp::SteadixApp() {}
}  // namespace steadix
