#include "ZEL.TLS.h"

#include <openssl/crypto.h>

namespace ZEL::TLS {

bool InitForProcess() {
  // Only the first initialisation decides on the exit handler: later ones (libcurl's,
  // libmosquitto's) keep this choice.
  return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

}  // namespace ZEL::TLS
