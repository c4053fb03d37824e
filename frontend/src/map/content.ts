// Reading and building a node's content: shared with the engine's document exports.
export * from '@common/content';
