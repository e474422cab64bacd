// Registers every route module of the API.
#include "routes/routes.h"

namespace devserver::routes {

void add_api_routes(Router& router, Context& context) {
  add_session_routes(router, context);
  add_account_routes(router, context);
  add_card_routes(router, context);
  add_review_routes(router, context);
  add_settings_routes(router, context);
  add_install_routes(router, context);
  add_feedback_routes(router, context);
  add_event_routes(router, context);
}

}  // namespace devserver::routes
