import { randomUUID } from 'node:crypto';
import type { MapDetailReply, NodeRecord } from '@common/records';
import { isKnownQualifier } from '@common/qualifiers';
import type { MapTree, TreeLink, TreeNode } from './tree-layout';
import { compareSiblingRows, type NodeRow } from '../db/records';
import { AppError } from '../http/errors';
import { TEXT_LIMITS } from '@common/textLimits';
import { jsonShapeOverBounds, stringifyDeep } from './json-text';
import { fitText, wellFormed } from './text';
import { writeZip, ZipError, ZipReader } from './zip';

// XMind files of the current format: a zip whose content.json holds the sheets. Only the first sheet is
// read; the legacy format (content.xml only) is refused with its own code.

export const XMIND_LIMITS = {
  maxEntries: 5000,
  maxContentBytes: 64 * 1024 * 1024,
  maxTopics: 100_000,
  /**
   * JSON values in content.json. A topic of a real map takes a handful (id, title, style, children…);
   * this leaves thirty a topic and keeps the parse of the largest accepted file to a few hundred MB.
   */
  maxJsonValues: 3_000_000,
};

const STRUCTURE_TO_XMIND: Record<string, string> = {
  'logic.right': 'org.xmind.ui.logic.right',
  map: 'org.xmind.ui.map.unbalanced',
};

function structureFromXmind(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  if (value.startsWith('org.xmind.ui.logic.right')) return 'logic.right';
  if (value.startsWith('org.xmind.ui.map')) return 'map';
  return null;
}

const invalid = (message: string) => new AppError(400, 'XMIND_INVALID', message);
const tooManyTopics = () => new AppError(413, 'XMIND_TOO_LARGE', `the XMind map has more than ${XMIND_LIMITS.maxTopics} topics`);

interface XTopic {
  id?: unknown;
  title?: unknown;
  structureClass?: unknown;
  notes?: { plain?: { content?: unknown } };
  labels?: unknown;
  branch?: unknown;
  children?: Record<string, unknown>;
}

/** Child lists whose topics hang under their topic in our maps: summaries and callouts belong to it too. */
const ATTACHED_LISTS = ['attached', 'summary', 'callout'] as const;

export interface ParsedXmind {
  tree: MapTree;
  /** Sheets after the first, which are not imported. */
  sheetsLeftOut: number;
  /** Texts cut to the engine's length limits. */
  textsShortened: number;
}

function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

const isTopic = (value: unknown): value is XTopic => !!value && typeof value === 'object';

/** What the user should know about an import beyond the new map. */
export function importMessage({ sheetsLeftOut, textsShortened }: ParsedXmind): string {
  const parts = ['map imported'];
  if (sheetsLeftOut > 0) parts.push(`only the first sheet is imported; ${sheetsLeftOut} other sheet(s) were left out`);
  if (textsShortened > 0) parts.push(`${textsShortened} text(s) longer than the engine's limits were shortened and end with "[…]"`);
  return parts.join('; ');
}

/** Reads the bytes of content.json; every failure is a clear 4xx. */
function readContent(file: Buffer): Buffer {
  try {
    const zip = new ZipReader(file, { maxEntries: XMIND_LIMITS.maxEntries, maxEntrySize: XMIND_LIMITS.maxContentBytes });
    const entry = zip.find('content.json');
    if (!entry) {
      if (zip.find('content.xml')) {
        throw new AppError(
          400,
          'XMIND_LEGACY_FORMAT',
          'this file uses the legacy XMind 8 format, which is not supported: open it in a current XMind and save it again',
        );
      }
      throw invalid('not an XMind file: content.json is missing');
    }
    return zip.read(entry);
  } catch (error) {
    if (error instanceof ZipError) {
      if (error.code === 'NOT_ZIP') throw invalid('not an XMind file (the file is not a zip archive)');
      if (error.code === 'TOO_LARGE' || error.code === 'TOO_MANY_ENTRIES') {
        throw new AppError(413, 'XMIND_TOO_LARGE', `the XMind file is too large to import (${error.message})`);
      }
      throw invalid(`the XMind file is damaged (${error.message})`);
    }
    throw error;
  }
}

function parseSheets(content: Buffer): unknown {
  // Any depth: imported trees may be very deep, and the tree is walked without recursion.
  if (jsonShapeOverBounds(content, XMIND_LIMITS.maxJsonValues, Number.POSITIVE_INFINITY) === 'values') {
    throw new AppError(413, 'XMIND_TOO_LARGE', 'the XMind file holds more data than a map of the largest accepted size');
  }
  let text = content.toString('utf8');
  // Some writers start the file with a byte-order mark, which JSON itself does not allow.
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  try {
    return JSON.parse(text);
  } catch {
    throw invalid('the XMind file is damaged (content.json is not valid JSON)');
  }
}

/** Reads an uploaded file; every failure is a clear 4xx. */
export function parseXmind(file: Buffer): ParsedXmind {
  const sheets = asArray(parseSheets(readContent(file))).filter(
    (s): s is { title?: unknown; rootTopic: XTopic; relationships?: unknown } =>
      !!s && typeof s === 'object' && isTopic((s as { rootTopic?: unknown }).rootTopic),
  );
  const sheet = sheets[0];
  if (!sheet) throw invalid('the XMind file holds no map');

  // Every text is made well-formed and cut to the limits the engine's own routes apply.
  let textsShortened = 0;
  const text = (value: unknown, limit: number): string => {
    if (typeof value !== 'string' || value === '') return '';
    const fitted = fitText(wellFormed(value), limit);
    if (fitted.shortened) textsShortened++;
    return fitted.text;
  };
  const relationships = asArray(sheet.relationships)
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .filter((r) => typeof r.end1Id === 'string' && r.end1Id && typeof r.end2Id === 'string' && r.end2Id);
  // Only topics that a link names keep their key.
  const linked = new Set<unknown>(relationships.flatMap((r) => [r.end1Id, r.end2Id]));
  // Built field by field: this runs for every topic of the file.
  const convert = (topic: XTopic): TreeNode => {
    const node: TreeNode = {
      title: text(topic.title, TEXT_LIMITS.nodeTitle),
      collapsed: topic.branch === 'folded',
      structureClass: structureFromXmind(topic.structureClass),
      children: [],
    };
    if (typeof topic.id === 'string' && linked.has(topic.id)) node.key = topic.id;
    const markdown = text(topic.notes?.plain?.content, TEXT_LIMITS.markdown);
    if (markdown) node.markdown = markdown;
    if (Array.isArray(topic.labels)) {
      const labels = topic.labels.filter((l): l is string => typeof l === 'string').map((l) => text(l, TEXT_LIMITS.note));
      if (labels.length) node.notes = labels;
    }
    return node;
  };

  // Iterative walk: imported trees may be deeper than the call stack allows. Topics are counted as each
  // child list is read, so a list of millions is refused before its topics are converted.
  let count = 1;
  const root = convert(sheet.rootTopic);
  const detached: TreeNode[] = [];
  const stack: Array<{ topic: XTopic; parsed: TreeNode }> = [{ topic: sheet.rootTopic, parsed: root }];
  const take = (child: unknown, into: TreeNode[]) => {
    if (!isTopic(child)) return;
    if (++count > XMIND_LIMITS.maxTopics) throw tooManyTopics();
    const parsed = convert(child);
    into.push(parsed);
    stack.push({ topic: child, parsed });
  };
  while (stack.length) {
    const { topic, parsed } = stack.pop()!;
    const children = topic.children && typeof topic.children === 'object' ? topic.children : {};
    for (const list of ATTACHED_LISTS) for (const child of asArray(children[list])) take(child, parsed.children!);
    // Floating topics anywhere stand alone in our maps.
    for (const child of asArray(children.detached)) take(child, detached);
  }

  const links: TreeLink[] = relationships.map((r) => {
    const [from, to, title] = [r.end1Id as string, r.end2Id as string, text(r.title, TEXT_LIMITS.connectionLabel)];
    const word = title.trim().toLowerCase();
    return isKnownQualifier(word) ? { from, to, qualifier: word, label: '' } : { from, to, qualifier: null, label: title };
  });
  const title = text(root.title.trim() || text(sheet.title, TEXT_LIMITS.mapTitle).trim() || 'XMind', TEXT_LIMITS.mapTitle);
  return {
    tree: { title, layoutMode: 'spatial', root, detached, links },
    sheetsLeftOut: sheets.length - 1,
    textsShortened,
  };
}

interface XmindTopicOut {
  id: string;
  class: 'topic';
  title: string;
  structureClass?: string;
  notes?: { plain: { content: string } };
  labels?: string[];
  branch?: 'folded';
  position?: { x: number; y: number };
  children?: { attached?: XmindTopicOut[]; detached?: XmindTopicOut[] };
}

/** Builds the .xmind file of a map. */
export function exportXmind(detail: MapDetailReply): Buffer {
  const { map } = detail;
  const byParent = new Map<string | null, NodeRecord[]>();
  for (const n of detail.nodes) {
    const list = byParent.get(n.parentId) ?? [];
    list.push(n);
    byParent.set(n.parentId, list);
  }
  for (const list of byParent.values()) list.sort((a, b) => compareSiblingRows(a as unknown as NodeRow, b as unknown as NodeRow));

  const rootNode = detail.nodes.find((n) => n.id === map.rootNodeId) ?? null;
  const included = new Set<string>();
  const topicOf = (node: NodeRecord): XmindTopicOut => {
    const topic: XmindTopicOut = { id: node.id, class: 'topic', title: node.title };
    included.add(node.id);
    if (node.structureClass && STRUCTURE_TO_XMIND[node.structureClass]) topic.structureClass = STRUCTURE_TO_XMIND[node.structureClass];
    const markdown = typeof node.contentJson?.markdown === 'string' ? node.contentJson.markdown : '';
    if (markdown) topic.notes = { plain: { content: markdown } };
    const notes = Array.isArray(node.contentJson?.notes) ? node.contentJson.notes.filter((x) => typeof x === 'string') : [];
    if (notes.length) topic.labels = notes;
    if (node.collapsed) topic.branch = 'folded';
    return topic;
  };
  // Iterative: a map may be deeper than the call stack.
  const build = (start: NodeRecord): XmindTopicOut => {
    const top = topicOf(start);
    const stack: Array<{ node: NodeRecord; topic: XmindTopicOut }> = [{ node: start, topic: top }];
    while (stack.length) {
      const { node, topic } = stack.pop()!;
      const kids = (byParent.get(node.id) ?? []).filter((k) => !included.has(k.id));
      if (!kids.length) continue;
      const attached = kids.map(topicOf);
      topic.children = { attached };
      kids.forEach((k, i) => stack.push({ node: k, topic: attached[i] }));
    }
    return top;
  };

  const rootTopic: XmindTopicOut = rootNode ? build(rootNode) : { id: randomUUID(), class: 'topic', title: map.title };
  if (!rootNode) rootTopic.structureClass = STRUCTURE_TO_XMIND['logic.right'];
  const originX = rootNode?.positionX ?? 0;
  const originY = rootNode?.positionY ?? 0;
  const detached = (byParent.get(null) ?? [])
    .filter((n) => n.id !== rootNode?.id)
    .map((n) => {
      const t = build(n);
      t.position = { x: Math.round(n.positionX - originX), y: Math.round(n.positionY - originY) };
      return t;
    });
  if (detached.length) rootTopic.children = { ...(rootTopic.children ?? {}), detached };

  const relationships = detail.connections
    .filter((c) => included.has(c.sourceId) && included.has(c.targetId))
    .map((c) => ({
      id: c.id,
      class: 'relationship',
      end1Id: c.sourceId,
      end2Id: c.targetId,
      title: c.label || c.qualifier || '',
    }));

  const content = [
    {
      id: map.id,
      class: 'sheet',
      title: map.title,
      rootTopic,
      ...(relationships.length ? { relationships } : {}),
    },
  ];
  const manifest = { 'file-entries': { 'content.json': {}, 'metadata.json': {} } };
  const metadata = { creator: { name: 'Tessarind', version: '0.6.0' } };
  return writeZip([
    { name: 'content.json', data: Buffer.from(stringifyDeep(content)) },
    { name: 'metadata.json', data: Buffer.from(JSON.stringify(metadata)) },
    { name: 'manifest.json', data: Buffer.from(JSON.stringify(manifest)) },
  ]);
}

/** A content-disposition value: a safe quoted ASCII name plus the exact UTF-8 title. */
export { attachmentDisposition as attachmentHeader } from '@common/downloadName';
