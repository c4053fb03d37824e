// Where a test engine looks for the AI servers a user may run on this machine. A suite must not depend on
// what else runs here: a model server listening on its default port would answer scenarios that expect no
// provider. Every local address therefore points at a loopback port where nothing listens (a privileged one,
// which no test binds); a scenario that needs a provider sets its own fake over these.

export const CLOSED_LOOPBACK = 'http://127.0.0.1:4';

/** The engine's variables for each local provider's address, all pointing at the closed port. */
export const NO_LOCAL_PROVIDERS = Object.freeze({
  LMSTUDIO_BASE_URL: `${CLOSED_LOOPBACK}/v1`,
  OLLAMA_BASE_URL: CLOSED_LOOPBACK,
  UNSLOTH_BASE_URL: `${CLOSED_LOOPBACK}/v1`,
  // The automatic embedder asks a local provider first (Ollama's port unless this says otherwise).
  TESSARIND_EMBED_URL: CLOSED_LOOPBACK,
});
