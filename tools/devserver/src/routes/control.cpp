// Development controls for tests that drive the devserver executable from outside, mounted under
// /__dev (never under the API prefix): POST /__dev/faults adds a fault, DELETE /__dev/faults
// clears them, POST /__dev/users creates (or finds) a user and gives a sign-in code and a token.
#include <fstream>
#include <iterator>

#include "devserver/faults.h"
#include "routes/support.h"

namespace devserver::routes {
namespace {

// Lets a process outside the server do over HTTP what an in-process test does through the Server
// object: script faults, offer a release and obtain a signed-in user. Each POST handler reads a
// JSON object, answers 422 when a needed member is missing or unknown, and otherwise passes the
// values on to the fault table, the update feed or the store. fault_from translates the JSON form
// of a fault into the struct. The handlers keep references to context and faults, so both must
// outlive the server.
std::optional<Fault> fault_from(const Json& body) {
  static const std::pair<const char*, FaultKind> kKinds[] = {
      {"status", FaultKind::kStatus},       {"delay", FaultKind::kDelay},
      {"drop", FaultKind::kDrop},           {"malformed", FaultKind::kMalformed},
      {"truncated", FaultKind::kTruncated},
  };
  Fault fault;
  // Kept as Json so that a kind that is not a string simply matches no name. An omitted kind means
  // a status fault, by default a single 500.
  const Json kind = body.value("kind", Json("status"));
  bool known = false;
  for (const auto& [name, value] : kKinds) {
    if (kind == name) {
      fault.kind = value;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  fault.status = body.value("status", 500);
  fault.body = body.value("body", std::string());
  fault.delay = std::chrono::milliseconds(body.value("delay_ms", 0));
  fault.times = body.value("times", 1);
  // With after 2 and times 1, Faults::take lets two matching requests through, hits the third and
  // then removes the rule, so the fourth is answered normally.
  fault.after = body.value("after", 0);
  const Json headers = body.value("headers", Json::object());  // items() needs it alive
  for (const auto& [name, value] : headers.items()) {
    // Header values that are not strings are skipped without an error.
    if (value.is_string()) fault.headers.emplace_back(name, value.get<std::string>());
  }
  return fault;
}

}  // namespace

void add_control_routes(httplib::Server& server, Context& context, Faults& faults) {
  // POST /__dev/update {version, notes, package (file path), form: signed|unsigned|wrong_key|
  // truncated} offers a release; DELETE withdraws it.
  server.Post("/__dev/update", [&context](const httplib::Request& req, httplib::Response& res) {
    auto body = object_body(req, res);
    if (!body) return;
    static const std::pair<const char*, PackageForm> kForms[] = {
        {"signed", PackageForm::kSigned},
        {"unsigned", PackageForm::kUnsigned},
        {"wrong_key", PackageForm::kWrongKey},
        {"truncated", PackageForm::kTruncated}};
    const Json form = body->value("form", Json("signed"));
    // Stays empty for an unknown form, which the check below turns into a 422.
    std::optional<PackageForm> chosen;
    for (const auto& [name, value] : kForms) {
      if (form == name) chosen = value;
    }
    const Json version = body->value("version", Json());
    const Json package = body->value("package", Json());
    if (!chosen || !version.is_string() || !package.is_string()) {
      return reply_error(res, 422, "expected version, package (a file path) and a known form");
    }
    // The path is opened by the server process, so a relative one starts from its working
    // directory. Binary mode keeps the bytes exactly as they are on disk, which matters because
    // they are what gets signed and served.
    std::ifstream file(package.get<std::string>(), std::ios::binary);
    if (!file) return reply_error(res, 422, "cannot read the package file");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // version converts implicitly from Json to a string, which would throw had is_string not been
    // checked above.
    auto offered = context.updates.offer(version, body->value("notes", std::string()),
                                         std::move(bytes), *chosen, context.update_key_file);
    if (!offered.ok()) return reply_error(res, 422, offered.error().message());
    res.status = 204;
  });
  server.Delete("/__dev/update", [&context](const httplib::Request&, httplib::Response& res) {
    context.updates.withdraw();
    res.status = 204;
  });

  server.Post("/__dev/faults", [&faults](const httplib::Request& req, httplib::Response& res) {
    auto body = object_body(req, res);
    if (!body) return;
    auto fault = fault_from(*body);
    // Without a method the fault applies to any. The path has no default and is the full request
    // path with the API prefix: under the default prefix, "/api/cards*" also covers
    // "/api/cards/modifications".
    const Json method = body->value("method", Json("*"));
    const Json path = body->value("path", Json());
    if (!fault || !method.is_string() || !path.is_string()) {
      return reply_error(res, 422, "expected method, path and a known kind");
    }
    // The rule goes to the end of the table, so an earlier rule matching the same request is used
    // first.
    faults.add(method, path, std::move(*fault));
    res.status = 204;
  });
  server.Delete("/__dev/faults", [&faults](const httplib::Request&, httplib::Response& res) {
    faults.clear();
    res.status = 204;
  });
  server.Post("/__dev/users", [&context](const httplib::Request& req, httplib::Response& res) {
    auto body = object_body(req, res);
    if (!body) return;
    const Json email = body->value("email", Json());
    if (!email.is_string() || email.get<std::string>().find('@') == std::string::npos) {
      return reply_error(res, 422, "expected email");
    }
    const std::string address = email.get<std::string>();
    // Looking the address up first makes the call repeatable: a second POST finds the same user
    // and gives a new code and token, and its username is ignored.
    auto existing = context.store.user_by_email(address);
    if (!existing.ok()) return reply_store_error(res, existing.error());
    std::string id;
    if (*existing) {
      id = **existing;
    } else {
      auto created = context.store.create_user(
          address, body->value("username", address.substr(0, address.find('@'))));
      if (!created.ok()) return reply_store_error(res, created.error());
      id = *created;
    }
    // A challenge binds the code to its verifier; one that is absent or not a string leaves the
    // code unbound.
    std::optional<std::string> challenge;
    if (body->contains("challenge") && (*body)["challenge"].is_string()) {
      challenge = (*body)["challenge"].get<std::string>();
    }
    auto code = context.store.issue_login_code(id, challenge);
    if (!code.ok()) return reply_store_error(res, code.error());
    // The session exists independently of the code, so a test can use the token directly or go
    // through the sign-in exchange.
    auto token = context.store.create_session(id);
    if (!token.ok()) return reply_store_error(res, token.error());
    reply_json(res, 201, Json{{"code", *code}, {"id", id}, {"token", *token}});
  });
}

}  // namespace devserver::routes
