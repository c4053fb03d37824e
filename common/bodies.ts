// Request bodies of the engine's endpoints, each declared once: the schema the engine validates with is
// also where the page's type of the body comes from, so the two cannot drift apart.
import { Type, type Static, type TSchema } from '@sinclair/typebox';
import { LAYOUT_MODES, STRUCTURE_CLASSES, type LayoutMode, type NodeContent, type StructureClass } from './records';
import { TEXT_LIMITS } from './textLimits';

// Pieces shared by several bodies.
export const idText = Type.String({ minLength: 1, maxLength: 200 });
export const finiteNumber = Type.Number({ minimum: -1e9, maximum: 1e9 });
/** Any JSON object; its members are not looked at. */
export const jsonObject = <T = Record<string, unknown>>() => Type.Unsafe<T>({ type: 'object' });
const nullable = <T extends TSchema>(schema: T) => Type.Union([schema, Type.Null()]);
const oneOf = <T extends string>(values: readonly T[]) => Type.Unsafe<T>({ type: 'string', enum: [...values] });

export { TEXT_LIMITS } from './textLimits';

/** A node's content: any members, with the length limits on the Markdown text and on each note. */
const nodeContent = Type.Unsafe<NodeContent>({
  type: 'object',
  // No type is required of the two members: content written before the limits stays writable as it was.
  properties: {
    markdown: { maxLength: TEXT_LIMITS.markdown },
    notes: { items: { maxLength: TEXT_LIMITS.note } },
  },
});

/** POST /api/maps */
export const MapCreateBody = Type.Object({ title: Type.String({ maxLength: TEXT_LIMITS.mapTitle }) });
export type MapCreateBody = Static<typeof MapCreateBody>;

/** PATCH /api/maps/{id} */
export const MapLayoutBody = Type.Object({ layoutMode: oneOf<LayoutMode>(LAYOUT_MODES) });
export type MapLayoutBody = Static<typeof MapLayoutBody>;

/** POST /api/maps/seed: the language of the example maps. */
export const SeedBody = Type.Object({ lang: oneOf<'it' | 'en'>(['it', 'en']) });
export type SeedBody = Static<typeof SeedBody>;

/** POST /api/nodes */
export const NodeCreateBody = Type.Object({
  mapId: idText,
  parentId: Type.Optional(nullable(idText)),
  title: Type.String({ maxLength: TEXT_LIMITS.nodeTitle }),
  type: Type.Optional(Type.String({ minLength: 1, maxLength: TEXT_LIMITS.nodeType })),
  entityType: Type.Optional(nullable(Type.String({ maxLength: TEXT_LIMITS.entityType }))),
  contentJson: Type.Optional(nodeContent),
  positionX: Type.Optional(finiteNumber),
  positionY: Type.Optional(finiteNumber),
  /** A deleted node of the same map that this one brings back: what its deletion kept comes back too. */
  restoresNodeId: Type.Optional(idText),
});
export type NodeCreateBody = Static<typeof NodeCreateBody>;

/** PATCH /api/nodes/{id}: only the fields sent change; positionX goes with positionY. */
export const NodePatchBody = Type.Object({
  title: Type.Optional(Type.String({ maxLength: TEXT_LIMITS.nodeTitle })),
  entityType: Type.Optional(nullable(Type.String({ maxLength: TEXT_LIMITS.entityType }))),
  contentJson: Type.Optional(nodeContent),
  parentId: Type.Optional(nullable(idText)),
  siblingIndex: Type.Optional(Type.Integer({ minimum: 0, maximum: 1000000 })),
  collapsed: Type.Optional(Type.Boolean()),
  structureClass: Type.Optional(nullable(oneOf<StructureClass>(STRUCTURE_CLASSES))),
  branchColor: Type.Optional(nullable(Type.String({ pattern: '^#[0-9a-fA-F]{6}$' }))),
  metadata: Type.Optional(jsonObject()),
  positionX: Type.Optional(finiteNumber),
  positionY: Type.Optional(finiteNumber),
});
export type NodePatchBody = Static<typeof NodePatchBody>;

/** POST /api/connections */
export const ConnectionCreateBody = Type.Object({
  mapId: idText,
  sourceId: idText,
  targetId: idText,
  label: Type.Optional(Type.String({ maxLength: TEXT_LIMITS.connectionLabel })),
  qualifier: Type.Optional(nullable(Type.String({ maxLength: TEXT_LIMITS.qualifier }))),
});
export type ConnectionCreateBody = Static<typeof ConnectionCreateBody>;

/** Results per semantic search or neighbour list. */
export const SEARCH_LIMIT = { min: 1, max: 50 } as const;
const searchLimit = Type.Integer({ minimum: SEARCH_LIMIT.min, maximum: SEARCH_LIMIT.max });

/** POST /api/search */
export const SearchBody = Type.Object({
  q: Type.String({ minLength: 1, maxLength: 2000 }),
  limit: Type.Optional(searchLimit),
  mapId: Type.Optional(idText),
});
export type SearchBody = Static<typeof SearchBody>;

/** POST /api/search/reindex */
export const ReindexBody = Type.Object({ workspaceId: idText });
export type ReindexBody = Static<typeof ReindexBody>;

/** Query of GET /api/search/similar/{nodeId} */
export const SimilarQuery = Type.Object({ limit: Type.Optional(searchLimit) });
export type SimilarQuery = Static<typeof SimilarQuery>;

/** Limits of the sync storage texts: addresses, names and secrets as a user types them. */
const syncText = (maxLength = 2000) => Type.String({ maxLength });

/** PUT /api/sync/storage: a WebDAV storage. */
export const SyncWebdavConfig = Type.Object({
  type: Type.Literal('webdav'),
  url: syncText(),
  username: syncText(500),
  password: syncText(1000),
  prefix: syncText(500),
});
export type SyncWebdavConfig = Static<typeof SyncWebdavConfig>;

/** PUT /api/sync/storage: an S3-compatible storage. */
export const SyncS3Config = Type.Object({
  type: Type.Literal('s3'),
  endpoint: syncText(),
  region: syncText(100),
  bucket: syncText(255),
  accessKeyId: syncText(500),
  secretAccessKey: syncText(1000),
  prefix: syncText(500),
  forcePathStyle: Type.Boolean(),
});
export type SyncS3Config = Static<typeof SyncS3Config>;

/** PUT /api/sync/storage */
export const SyncStorageConfig = Type.Union([SyncWebdavConfig, SyncS3Config]);
export type SyncStorageConfig = Static<typeof SyncStorageConfig>;
export type SyncStorageType = SyncStorageConfig['type'];

/** POST /api/sync/passphrase, /api/sync/maps/{mapId} and /api/sync/drain */
export const SyncPassphraseBody = Type.Object({ passphrase: Type.String({ minLength: 1, maxLength: 1024 }) });
export type SyncPassphraseBody = Static<typeof SyncPassphraseBody>;
