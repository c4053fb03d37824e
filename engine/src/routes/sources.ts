import { Type, type Static } from '@sinclair/typebox';
import { idText } from '@common/bodies';
import { CITE_MAX_CHARS, CiteBody, cutUtf16, PruneBody, SourcesConfigPatchBody, VisitBody } from '@common/sources';
import { citationsOfNode, citedSourceIdsOfNode, createCitation, nodeWithWorkspace } from '../db/citations';
import { mapRow } from '../db/maps';
import { readSourcesConfig, saveSourcesConfig } from '../db/search-settings';
import { deleteSource, pruneCandidates, pruneSources, sourceRow, sourcesByIds, listSources } from '../db/sources';
import { reading, writing } from '../db/tx';
import { workspaceId } from '../db/workspaces';
import { AppError, badRequest, notFound } from '../http/errors';
import { researchOf } from '../services/research';
import { visitSource } from '../services/source-visit';
import { readImportOffThread } from '../services/extract-thread';
import { ARCHIVE_BODY_LIMIT, archiveFileName, exportArchive, importArchive } from '../services/source-archive';
import type { RoutePlugin } from './context';

const MapQuery = Type.Object({ mapId: idText });
type MapQuery = Static<typeof MapQuery>;
const SourceParams = Type.Object({ sourceId: idText });
type SourceParams = Static<typeof SourceParams>;
const NodeParams = Type.Object({ nodeId: idText });
type NodeParams = Static<typeof NodeParams>;
const NodeQuery = Type.Object({ nodeId: idText });
type NodeQuery = Static<typeof NodeQuery>;
const DeleteQuery = Type.Object({ mapId: idText, force: Type.Optional(Type.String({ maxLength: 10 })) });
type DeleteQuery = Static<typeof DeleteQuery>;
// `days` is read as text so that "NaN" or "12abc" gets the readable refusal below, not a schema message.
const PruneQuery = Type.Object({ mapId: idText, days: Type.String({ maxLength: 40 }) });
type PruneQuery = Static<typeof PruneQuery>;

const DAY_MS = 24 * 60 * 60 * 1000;
const PRUNE_SAMPLE = 10;
const SUGGESTIONS = 10;

/** The age limit of a prune, 1 to 3650 whole days, else a 400 that says so. */
export function pruneDays(value: unknown): number {
  const days = typeof value === 'string' && /^\s*-?\d+\s*$/.test(value) ? Number(value) : typeof value === 'number' ? value : NaN;
  if (!Number.isInteger(days) || days < 1 || days > 3650) throw badRequest('days must be a whole number from 1 to 3650');
  return days;
}

/** A map's workspace, checking the map exists. */
function mapWorkspace(db: Parameters<typeof reading>[0], mapId: string): string {
  return reading(db, (tx) => mapRow(tx, mapId).workspaceId);
}

/** The text a node is about: its title, Markdown and notes. */
function nodeText(node: { title: string; contentJson: Record<string, unknown> }): string {
  const content = node.contentJson ?? {};
  const markdown = typeof content.markdown === 'string' ? content.markdown : '';
  const notes = Array.isArray(content.notes) ? content.notes.filter((n): n is string => typeof n === 'string') : [];
  return [node.title, markdown, ...notes].join('\n');
}

export const sourceRoutes: RoutePlugin = async (app, { db, config }) => {
  const research = researchOf(db, config);

  app.get('/config', async () => ({ config: reading(db, (tx) => readSourcesConfig(tx, config.research)) }));

  app.patch<{ Body: SourcesConfigPatchBody }>('/config', { schema: { body: SourcesConfigPatchBody } }, async (request) => ({
    config: writing(db, (tx) => saveSourcesConfig(tx, request.body, config.research)),
  }));

  app.post<{ Body: VisitBody }>('/visit', { schema: { body: VisitBody } }, async (request) => {
    const row = await visitSource(db, research, request.body);
    return { source: { id: row.id, url: row.url, title: row.title, hasSnapshot: row.snapshotText !== null, extractor: row.extractor ?? undefined } };
  });

  app.post<{ Body: CiteBody }>('/cite', { schema: { body: CiteBody } }, async (request) => {
    const { nodeId, sourceId, quote, locator } = request.body;
    if (quote.trim() === '') throw badRequest('the quote is empty');
    const citation = writing(db, (tx) => createCitation(tx, { nodeId, sourceId, quote: cutUtf16(quote, CITE_MAX_CHARS), locator }));
    return { citation };
  });

  app.get<{ Querystring: MapQuery }>('', { schema: { querystring: MapQuery } }, async (request) => ({
    sources: reading(db, (tx) => listSources(tx, mapRow(tx, request.query.mapId).workspaceId)),
  }));

  app.get<{ Params: NodeParams }>('/citations/:nodeId', { schema: { params: NodeParams } }, async (request) => ({
    citations: reading(db, (tx) => {
      nodeWithWorkspace(tx, request.params.nodeId);
      return citationsOfNode(tx, request.params.nodeId);
    }),
  }));

  app.get<{ Querystring: NodeQuery }>('/suggest', { schema: { querystring: NodeQuery } }, async (request) => {
    const node = reading(db, (tx) => nodeWithWorkspace(tx, request.query.nodeId));
    const ranked = (await research.semantic?.sourcesFor(node.id, SUGGESTIONS)) ?? (await research.ranking.rank(nodeText(node), SUGGESTIONS));
    return {
      sources: reading(db, (tx) => {
        const cited = citedSourceIdsOfNode(tx, node.id);
        const found = new Map(sourcesByIds(tx, ranked.map((r) => r.id)).map((s) => [s.id, s]));
        return ranked.flatMap((r) => {
          const source = found.get(r.id);
          return source ? [{ id: source.id, url: source.url, title: source.title, score: r.score, citedOnNode: cited.has(source.id) }] : [];
        });
      }),
    };
  });

  app.get<{ Querystring: PruneQuery }>('/prune-preview', { schema: { querystring: PruneQuery } }, async (request) => {
    const days = pruneDays(request.query.days);
    const ws = mapWorkspace(db, request.query.mapId);
    const found = reading(db, (tx) => pruneCandidates(tx, ws, new Date(Date.now() - days * DAY_MS), PRUNE_SAMPLE));
    return { days, ...found };
  });

  app.post<{ Body: PruneBody }>('/prune', { schema: { body: PruneBody } }, async (request) => {
    const days = pruneDays(request.body.days);
    // The candidates are found again as they are now: a source cited since the preview stays.
    const removed = writing(db, (tx) => pruneSources(tx, mapRow(tx, request.body.mapId).workspaceId, new Date(Date.now() - days * DAY_MS)));
    research.ranking.remove(removed);
    return { pruned: removed.length };
  });

  app.get<{ Querystring: MapQuery }>('/export', { schema: { querystring: MapQuery } }, async (request, reply) => {
    const { archive, mapTitle } = reading(db, (tx) => exportArchive(tx, request.query.mapId));
    reply.header('content-disposition', `attachment; filename="${archiveFileName(mapTitle)}"`);
    reply.type('application/json; charset=utf-8');
    return archive;
  });

  // The import's body can be large: it is taken as bytes here and parsed and checked (as every JSON body
  // is, then as an archive) on the research thread, away from the request loop.
  await app.register(async (scope) => {
    scope.removeContentTypeParser('application/json');
    scope.addContentTypeParser('application/json', { parseAs: 'buffer', bodyLimit: ARCHIVE_BODY_LIMIT }, (_request, body, done) => done(null, body));
    scope.post<{ Body: Buffer }>('/import', { bodyLimit: ARCHIVE_BODY_LIMIT }, async (request) => {
      const { mapId, ...prepared } = await readImportOffThread(request.body);
      return importArchive(db, research, mapId, prepared);
    });
  });

  app.get<{ Params: SourceParams; Querystring: MapQuery }>(
    '/:sourceId/snapshot',
    { schema: { params: SourceParams, querystring: MapQuery } },
    async (request) => {
      const text = reading(db, (tx) => {
        const ws = mapRow(tx, request.query.mapId).workspaceId;
        const row = sourceRow(tx, request.params.sourceId);
        if (row.workspaceId !== ws) throw notFound('source');
        return row.snapshotText;
      });
      if (text === null) throw new AppError(404, 'NO_SNAPSHOT', 'this source has no archived text');
      return { snapshotText: text };
    },
  );

  app.delete<{ Params: SourceParams; Querystring: DeleteQuery }>(
    '/:sourceId',
    { schema: { params: SourceParams, querystring: DeleteQuery } },
    async (request) => {
      const force = request.query.force === 'true';
      const result = writing(db, (tx) => {
        const ws = mapRow(tx, request.query.mapId).workspaceId;
        if (sourceRow(tx, request.params.sourceId).workspaceId !== ws) throw notFound('source');
        return deleteSource(tx, request.params.sourceId, force);
      });
      research.ranking.remove([request.params.sourceId]);
      return result;
    },
  );

  // The one workspace exists before the first source is archived.
  writing(db, (tx) => workspaceId(tx));
};
