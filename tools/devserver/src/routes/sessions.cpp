// Sessions: POST /sessions exchanges a one-time sign-in code and its verifier for a session;
// DELETE /sessions revokes the session of the bearer token.
#include "routes/support.h"

namespace devserver::routes {

void add_session_routes(Router& router, Context& context) {
  router.post("/sessions", [&context](const httplib::Request& req, httplib::Response& res) {
    auto body = object_body(req, res);
    if (!body) return;
    const Json& b = *body;
    bool valid = b.value("method", Json()) == "login_code" && b.contains("code") &&
                 b["code"].is_string() && b.contains("verifier") && b["verifier"].is_string();
    if (!valid) return reply_error(res, 422, "expected method login_code with code and verifier");
    auto session = context.store.exchange_login_code(b["code"], b["verifier"]);
    if (!session.ok()) return reply_store_error(res, session.error());
    if (!*session) return reply_error(res, 401, "invalid or expired code");
    reply_json(res, 201, **session);
  });

  router.del("/sessions", [&context](const httplib::Request& req, httplib::Response& res) {
    if (!require_user(context, req, res)) return;
    std::string token = req.get_header_value("Authorization").substr(7);
    if (auto revoked = context.store.revoke_session(token); !revoked.ok()) {
      return reply_store_error(res, revoked.error());
    }
    res.status = 204;
  });
}

}  // namespace devserver::routes
