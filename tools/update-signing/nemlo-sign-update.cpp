// nemlo-sign-update: the development update key and the signatures of update packages.
//
//   nemlo-sign-update keygen SECRET_FILE PUBLIC_FILE
//   nemlo-sign-update sign SECRET_FILE PACKAGE VERSION > PACKAGE.minisig
//
// The public file is a minisign public key file (its last line is what the build carries); the
// secret file is our tools' own unencrypted form, for development keys only.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

#include "minisign/minisign.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: nemlo-sign-update keygen SECRET_FILE PUBLIC_FILE\n"
               "       nemlo-sign-update sign SECRET_FILE PACKAGE VERSION\n");
  return 2;
}

bool read(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "nemlo-sign-update: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "keygen" && argc == 4) {
    auto secret = minisign::generate();
    if (!secret.ok()) return fail(secret.error().message());
    auto key = minisign::public_of(*secret);
    if (!key.ok()) return fail(key.error().message());
    std::ofstream(argv[2]) << minisign::secret_key_file(*secret);
    std::ofstream(argv[3]) << minisign::public_key_file(*key);
    return 0;
  }
  if (command == "sign" && argc == 5) {
    std::string secret_text;
    std::string package;
    if (!read(argv[2], secret_text)) return fail(std::string("cannot read ") + argv[2]);
    if (!read(argv[3], package)) return fail(std::string("cannot read ") + argv[3]);
    auto secret = minisign::parse_secret_key_file(secret_text);
    if (!secret.ok()) return fail(secret.error().message());
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                                "\tfile:nemlo\tversion:" + std::string(argv[4]);
    auto signature = minisign::sign(*secret, package, comment);
    if (!signature.ok()) return fail(signature.error().message());
    std::fputs(signature->c_str(), stdout);
    return 0;
  }
  return usage();
}
