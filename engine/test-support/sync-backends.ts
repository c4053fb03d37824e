// The sync's storage clients and their errors as one module, for tests that speak to a storage directly:
// bundled once, so an error a client throws is an instance of the class the test compares it with.
export { openBackend } from '../src/services/sync/backends/index';
export * from '../src/services/sync/backends/backend';
export { TRANSFER_LIMITS } from '../src/services/sync/backends/transfer';
