// The engine's semantic index: chooses the embedder, holds the vectors of its model in memory, keeps them
// fresh after changes (in the background, debounced), and answers neighbours, searches and rebuilds.
import type { SearchHit, SimilarHit } from '@common/records';
import type { Db } from '../../db/connection';
import {
  candidateById,
  firstWorkspaceId,
  mapWorkspaceId,
  markChecked,
  mediaCandidates,
  namedMedia,
  namedNodes,
  namedSources,
  nodeCandidates,
  nodeSliceEnd,
  saveVectors,
  sourceCandidates,
  storedVectorIds,
  storeLegacyAsBinary,
  vectorsOfModel,
  workspaceExists,
  type CandidateQuery,
  type IndexCandidate,
  type NewVector,
} from '../../db/embeddings';
import { importWritesDone } from '../../db/import-turns';
import { reading, rowsOf, writing, type Reads } from '../../db/tx';
import { AppError, notFound } from '../../http/errors';
import { log } from '../../log';
import { chooseEmbedder } from './choose';
import { EmbedderUnavailable, type Embedder } from './embedder';
import type { EmbeddingSettings } from './settings';
import { candidateText, contentHash } from './texts';
import { VectorIndex, vectorKey, type Neighbour, type VectorEntry, type VectorKind } from './vector-index';

/** Texts embedded and written per step; between steps the engine answers other requests. */
const STEP = 64;
/** Stored vectors read per step when the index loads. */
const LOAD_PAGE = 2000;
/** The same while rows stored as JSON text are met: each is parsed and written again, a slower step. */
const LEGACY_PAGE = 500;
/** Nodes looked at per read when searching a large workspace for changed ones. */
const SCAN_SLICE = 500;

export interface IndexRun {
  indexed: number;
  unchanged: number;
}

interface Loaded {
  embedder: Embedder;
  vectors: VectorIndex;
}

export class SemanticIndex {
  private loaded: Promise<Loaded> | null = null;
  /** The loaded index, read without waiting: none until the embedder is chosen and the vectors are read. */
  private current: Loaded | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private timer: NodeJS.Timeout | null = null;
  private sweepQueued = false;
  private closed = false;
  /** The last background failure logged: while the embedder stays unreachable, editing logs it once. */
  private lastFailure: string | null = null;

  constructor(
    private readonly db: Db,
    private readonly settings: EmbeddingSettings,
    private readonly choose: (settings: EmbeddingSettings) => Promise<Embedder> = chooseEmbedder,
    /** Resolves when background work may take its next step (the engine waits for a quiet moment). */
    private readonly quietMoment: () => Promise<void> = () => Promise.resolve(),
  ) {}

  /** Chooses the embedder and loads the vectors of its model once; later calls share the result. */
  private ready(): Promise<Loaded> {
    this.loaded ??= (async () => {
      const embedder = await this.choose(this.settings);
      const vectors = new VectorIndex(embedder.model);
      const started = performance.now();
      const rows = rowsOf(this.db);
      const take = (entry: VectorEntry, bytes: Uint8Array) => void vectors.putStored(entry, bytes);
      // In pages, so that a large index loads without holding up the requests in between.
      for (const kind of ['node', 'source', 'media'] as const) {
        let after = 0;
        let size = LEGACY_PAGE;
        while (after >= 0) {
          const page = reading(this.db, (tx) => vectorsOfModel(tx, rows, kind, embedder.model, after, size, take));
          // Rows still in JSON text were parsed this once; stored as binary, the next start only copies them.
          if (page.legacy.length > 0) {
            await importWritesDone();
            writing(this.db, (tx) => storeLegacyAsBinary(tx, kind, page.legacy));
          }
          size = page.legacy.length > 0 ? LEGACY_PAGE : LOAD_PAGE;
          after = page.last;
          if (after >= 0) await new Promise((resolve) => setImmediate(resolve));
        }
      }
      log(`semantic index: ${embedder.description}, ${vectors.count} vectors loaded in ${Math.round(performance.now() - started)} ms`);
      this.current = { embedder, vectors };
      return this.current;
    })();
    // A failed load (the database unavailable for a moment) is tried again by the next caller.
    this.loaded.catch(() => {
      this.loaded = null;
    });
    return this.loaded;
  }

  /** Runs one indexing job after the ones before it, so two never write the same rows at once. */
  private exclusive<T>(job: () => Promise<T>): Promise<T> {
    const result = this.chain.then(job, job);
    this.chain = result.catch(() => undefined);
    return result;
  }

  /** At engine start: choose the embedder, then catch up with anything changed or made by another model. */
  start(): void {
    this.ready().catch((error) => log(`semantic index not ready: ${(error as Error).message}`));
    if (this.settings.autoIndex) this.schedule(0);
  }

  /** Asks for a background pass over what changed, once the changes have been quiet for a moment. */
  schedule(delayMs = this.settings.debounceMs): void {
    if (!this.settings.autoIndex || this.closed) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.sweepQueued) return;
      this.sweepQueued = true;
      this.exclusive(async () => {
        this.sweepQueued = false;
        await this.run({ all: false });
        this.lastFailure = null;
      }).catch((error) => {
        const message = (error as Error).message;
        if (message !== this.lastFailure) log(`background indexing failed: ${message}`);
        this.lastFailure = message;
      });
    }, delayMs);
    this.timer.unref();
  }

  /** Indexes one source's text now (after a visit saved it); failures are logged, never raised. */
  indexSource(sourceId: string): Promise<void> {
    return this.indexOne('source', sourceId);
  }

  /** Indexes one finished transcript now; failures are logged, never raised. */
  indexTranscript(mediaId: string): Promise<void> {
    return this.indexOne('media', mediaId);
  }

  private indexOne(kind: VectorKind, id: string): Promise<void> {
    return this.exclusive(async () => {
      const { embedder } = await this.ready();
      const candidate = reading(this.db, (tx) => candidateById(tx, kind, id, embedder.model));
      if (candidate && candidateText(candidate) !== '') await this.embedAndSave([candidate], new Date());
    }).catch((error) => log(`indexing of a ${kind === 'media' ? 'transcript' : kind} failed: ${(error as Error).message}`));
  }

  /** Re-embeds every item of the workspace whose text or model changed; resolves once all are stored. */
  reindex(workspaceId: string): Promise<IndexRun> {
    if (!reading(this.db, (tx) => workspaceExists(tx, workspaceId))) throw notFound('workspace');
    return this.exclusive(() => this.run({ all: true, workspaceId })).catch((error) => {
      throw unavailable(error, 'INDEXING_FAILED');
    });
  }

  private async run(scope: { all: boolean; workspaceId?: string }): Promise<IndexRun> {
    const { embedder } = await this.ready();
    const readAt = new Date();
    const q: CandidateQuery = { model: embedder.model, ...scope };
    // Every step lets waiting requests in; a background pass also waits for a quiet moment before each step.
    const between = async () => {
      await new Promise((resolve) => setImmediate(resolve));
      if (!scope.all) await this.quietMoment();
    };
    // Nodes are read a slice at a time: on a large map, one read of them all would hold the engine up.
    const unchanged: IndexCandidate[] = [];
    const changed: { candidate: IndexCandidate; text: string; hash: string }[] = [];
    // Texts are hashed as they are read, a slice at a time, for the same reason.
    const sort = (candidates: readonly IndexCandidate[]) => {
      for (const candidate of candidates) {
        const text = candidateText(candidate);
        // Nothing to embed (a node without title or text): providers refuse empty input, and it has no meaning.
        if (text === '') continue;
        const hash = contentHash(text, embedder.model);
        if (candidate.storedHash === hash && candidate.storedModel === embedder.model) unchanged.push(candidate);
        else changed.push({ candidate, text, hash });
      }
    };
    for (let after: string | undefined; ; ) {
      await between();
      const slice = reading(this.db, (tx) => {
        const through = nodeSliceEnd(tx, after, SCAN_SLICE);
        return through === undefined ? undefined : { through, found: nodeCandidates(tx, { ...q, idRange: { after, through } }) };
      });
      if (!slice) break;
      sort(slice.found);
      after = slice.through;
    }
    sort(reading(this.db, (tx) => [...sourceCandidates(tx, q), ...mediaCandidates(tx, q)]));
    if (unchanged.length > 0) {
      await importWritesDone();
      writing(this.db, (tx) => {
        for (const kind of ['node', 'source', 'media'] as const) {
          markChecked(tx, kind, unchanged.filter((c) => c.entry.kind === kind).map((c) => c.entry.id), readAt);
        }
      });
    }
    for (let i = 0; i < changed.length; i += STEP) {
      if (i > 0) await between();
      await this.embedAndSave(changed.slice(i, i + STEP), readAt);
    }
    return { indexed: changed.length, unchanged: unchanged.length };
  }

  private async embedAndSave(items: readonly ({ candidate: IndexCandidate; text: string; hash: string } | IndexCandidate)[], readAt: Date): Promise<void> {
    const { embedder, vectors } = await this.ready();
    const prepared = items.map((item) => {
      if ('candidate' in item) return item;
      const text = candidateText(item);
      return { candidate: item, text, hash: contentHash(text, embedder.model) };
    });
    const embedded = await embedder.embed(prepared.map((p) => p.text));
    const rows: NewVector[] = prepared.map((p, i) => ({ entry: p.candidate.entry, embedding: embedded[i], contentHash: p.hash }));
    await importWritesDone();
    const saved = writing(this.db, (tx) => saveVectors(tx, embedder.model, rows, readAt));
    for (const row of saved) vectors.put(row.entry, row.embedding);
  }

  /**
   * Nearest entries that still exist: a vector whose owner was deleted (its row went with it) is dropped from
   * memory here, and the search widens until `want` living ones are found or none are left.
   */
  private living(vectors: VectorIndex, query: Float32Array, want: number, filter: Parameters<VectorIndex['nearest']>[2]): Neighbour[] {
    let k = want + 8;
    for (;;) {
      const found = vectors.nearest(query, k, filter);
      const gone: Neighbour[] = [];
      reading(this.db, (tx) => {
        for (const kind of ['node', 'source', 'media'] as const) {
          const ofKind = found.filter((n) => n.kind === kind);
          if (ofKind.length === 0) continue;
          const alive = storedVectorIds(tx, kind, ofKind.map((n) => n.id), vectors.model);
          for (const n of ofKind) if (!alive.has(n.id)) gone.push(n);
        }
      });
      for (const n of gone) vectors.remove(n.kind, n.id);
      const alive = found.filter((n) => !gone.includes(n));
      if (gone.length === 0 || alive.length >= want || found.length < k) return alive;
      k *= 2;
    }
  }

  /** The `limit` nodes of the same map nearest to the node; null when the node has no vector. */
  async similar(nodeId: string, limit: number): Promise<SimilarHit[] | null> {
    const { vectors } = await this.ready();
    const entry = vectors.entry('node', nodeId);
    const own = vectors.vector('node', nodeId);
    if (!entry || !own) return null;
    const query = Float32Array.from(own);
    if (reading(this.db, (tx) => storedVectorIds(tx, 'node', [nodeId], vectors.model)).size === 0) {
      vectors.remove('node', nodeId);
      return null;
    }
    return this.living(vectors, query, limit, { kinds: ['node'], mapId: entry.mapId ?? undefined, exceptKey: vectorKey('node', nodeId) })
      .slice(0, limit)
      .map((n) => ({ nodeId: n.id, score: n.score }));
  }

  /**
   * Ranks the workspace's nodes, sources and transcripts against the query. Hits with no similarity at all
   * (score ≤ 0) are left out: they would be shown as the best match of a map they have nothing to do with.
   */
  async search(q: string, limit: number, mapId?: string): Promise<SearchHit[]> {
    const { embedder, vectors } = await this.ready();
    const workspaceId = reading(this.db, (tx) => (mapId === undefined ? firstWorkspaceId(tx) : mapWorkspaceId(tx, mapId)));
    if (mapId !== undefined && workspaceId === null) throw notFound('map');
    if (workspaceId === null) return [];
    let query: Float32Array;
    try {
      [query] = await embedder.embed([q]);
    } catch (error) {
      throw unavailable(error, 'EMBEDDER_UNAVAILABLE');
    }
    const hits: SearchHit[] = [];
    // A wider pool than asked: re-scoring may reorder it and items that name no node are skipped.
    let want = limit * 2 + 8;
    for (;;) {
      const ranked = this.living(vectors, query, want, { workspaceId, above: embedder.rescore ? -Infinity : 0 });
      const found = this.rescored(embedder, q, ranked);
      hits.length = 0;
      reading(this.db, (tx) => hits.push(...nameHits(tx, found, mapId)));
      if (hits.length >= limit || ranked.length < want) return hits.slice(0, limit);
      want *= 2;
    }
  }

  /** The candidates scored again by the embedder's exact measure where it has one, best first, none at 0. */
  private rescored(embedder: Embedder, q: string, found: Neighbour[]): Neighbour[] {
    if (!embedder.rescore || found.length === 0) return found;
    const texts = reading(this.db, (tx) =>
      found.map((n) => {
        const candidate = candidateById(tx, n.kind, n.id, embedder.model);
        return candidate ? candidateText(candidate) : '';
      }),
    );
    const scores = embedder.rescore(q, texts);
    return found
      .map((n, i) => ({ ...n, score: scores[i] }))
      .filter((n) => n.score > 0)
      .sort((a, b) => b.score - a.score);
  }

  /** Similarity of each text to the query, by the index's embedder (for ranking outside the index). */
  async rankTexts(query: string, texts: readonly string[]): Promise<number[]> {
    const { embedder } = await this.ready();
    if (embedder.rescore) return embedder.rescore(query, texts);
    try {
      const [q, ...rest] = await embedder.embed([query, ...texts]);
      return rest.map((v) => v.reduce((sum, x, i) => sum + x * q[i], 0));
    } catch (error) {
      throw unavailable(error, 'EMBEDDER_UNAVAILABLE');
    }
  }

  /**
   * `rankTexts` once the index is loaded; null before that or when the embedder cannot answer, so the caller
   * ranks by its lexical fallback instead of waiting for a provider to be found.
   */
  async rankTextsIfReady(query: string, texts: readonly string[]): Promise<number[] | null> {
    if (!this.current) return null;
    return this.rankTexts(query, texts).catch(() => null);
  }

  /**
   * The workspace's sources nearest to a node, best first, with scores in 0..1 and none at 0. The node's
   * stored vector is the query, so a suggestion costs no embedder call. Null while the index cannot answer
   * for the node (not loaded yet, or the node not embedded yet): the caller then ranks lexically.
   */
  async sourcesFor(nodeId: string, limit: number): Promise<Array<{ id: string; score: number }> | null> {
    const loaded = this.current;
    if (!loaded) return null;
    const { embedder, vectors } = loaded;
    const entry = vectors.entry('node', nodeId);
    const own = vectors.vector('node', nodeId);
    if (!entry || !own) return null;
    const query = Float32Array.from(own);
    // A small pool: re-scoring reads and measures each candidate's whole text, and runs on every selection.
    const ranked = this.living(vectors, query, limit + 4, {
      kinds: ['source'],
      workspaceId: entry.workspaceId,
      above: embedder.rescore ? -Infinity : 0,
    });
    let found = ranked;
    if (embedder.rescore) {
      const node = reading(this.db, (tx) => candidateById(tx, 'node', nodeId, embedder.model));
      if (!node) return null;
      found = this.rescored(embedder, candidateText(node), ranked);
    }
    return found
      .slice(0, limit)
      .map((n) => ({ id: n.id, score: Math.min(1, Math.round(n.score * 1000) / 1000) }))
      .filter((hit) => hit.score > 0);
  }

  /** Stops the background timer (the engine is stopping). */
  close(): void {
    this.closed = true;
    if (this.timer) clearTimeout(this.timer);
  }
}

/** Search hits for the ranked entries that name a node and a map, in rank order. */
function nameHits(tx: Reads, found: readonly Neighbour[], mapId: string | undefined): SearchHit[] {
  const ids = (kind: VectorKind) => found.filter((n) => n.kind === kind).map((n) => n.id);
  const nodesById = namedNodes(tx, ids('node'));
  const sourcesById = namedSources(tx, ids('source'), mapId);
  const mediaById = namedMedia(tx, ids('media'), mapId);
  const hits: SearchHit[] = [];
  for (const n of found) {
    if (n.kind === 'node') {
      const node = nodesById.get(n.id);
      if (!node || (mapId !== undefined && node.mapId !== mapId)) continue;
      hits.push({ kind: 'node', nodeId: node.nodeId, mapId: node.mapId, mapTitle: node.mapTitle, title: node.nodeTitle, score: n.score });
    } else if (n.kind === 'source') {
      const s = sourcesById.get(n.id);
      if (!s) continue;
      hits.push({ kind: 'source', nodeId: s.nodeId, mapId: s.mapId, mapTitle: s.mapTitle, title: s.title || s.url, score: n.score, url: s.url, sourceId: n.id });
    } else {
      const m = mediaById.get(n.id);
      if (!m) continue;
      hits.push({ kind: 'transcription', nodeId: m.nodeId, mapId: m.mapId, mapTitle: m.mapTitle, title: m.title, score: n.score, mediaId: n.id, nodeTitle: m.nodeTitle });
    }
  }
  return hits;
}

/** An embedder failure as the reply the page shows inside its own sentence. */
function unavailable(error: unknown, code: string): unknown {
  if (error instanceof AppError) return error;
  if (error instanceof EmbedderUnavailable) return new AppError(503, code, error.message);
  return error;
}
