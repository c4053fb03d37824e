#include "lib/speech_model.h"

namespace tessarind {

// The model download is not part of this build yet: the engine starts without the model and
// reports transcription as unavailable until the file is there.
void ensure_whisper_model(platform::Application&) {}

}  // namespace tessarind
