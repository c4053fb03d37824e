#pragma once

#include "lib/speech_model.h"
#include "platform/http_client.h"

namespace tessarind::platform {

// The speech model's download over the HTTPS client: the body handed on in MODEL_IO_UNIT pieces.
ModelFetch http_model_fetch(HttpOptions options);

}  // namespace tessarind::platform
