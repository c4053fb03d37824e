import { randomUUID } from 'node:crypto';
import type { MapDetailReply, NodeRecord } from '@common/records';
import { isKnownQualifier } from '@common/qualifiers';
import type { MapTree, TreeLink, TreeNode } from './tree-layout';
import { compareSiblingRows, type NodeRow } from '../db/records';
import { AppError } from '../http/errors';
import { writeZip, ZipError, ZipReader } from './zip';

// XMind files of the current format: a zip whose content.json holds the sheets. Only the first sheet is
// read; the legacy format (content.xml only) is refused with its own code.

export const XMIND_LIMITS = {
  maxEntries: 5000,
  maxContentBytes: 64 * 1024 * 1024,
  maxTopics: 100_000,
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

interface XTopic {
  id?: unknown;
  title?: unknown;
  structureClass?: unknown;
  notes?: { plain?: { content?: unknown } };
  labels?: unknown;
  branch?: unknown;
  children?: { attached?: unknown; detached?: unknown };
}

function asArray(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** Reads an uploaded file; every failure is a clear 4xx. */
export function parseXmind(file: Buffer): MapTree {
  let zip: ZipReader;
  let content: Buffer;
  try {
    zip = new ZipReader(file, { maxEntries: XMIND_LIMITS.maxEntries, maxEntrySize: XMIND_LIMITS.maxContentBytes });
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
    content = zip.read(entry);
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

  let sheets: unknown;
  try {
    sheets = JSON.parse(content.toString('utf8'));
  } catch {
    throw invalid('the XMind file is damaged (content.json is not valid JSON)');
  }
  const sheet = asArray(sheets).find((s) => s && typeof s === 'object' && (s as { rootTopic?: unknown }).rootTopic) as
    | { title?: unknown; rootTopic: XTopic; relationships?: unknown }
    | undefined;
  if (!sheet || typeof sheet.rootTopic !== 'object') throw invalid('the XMind file holds no map');

  let count = 0;
  const convert = (topic: XTopic): TreeNode => {
    const markdown = textOf(topic.notes?.plain?.content);
    const labels = asArray(topic.labels).filter((l): l is string => typeof l === 'string');
    return {
      ...(typeof topic.id === 'string' ? { key: topic.id } : {}),
      title: textOf(topic.title),
      ...(markdown ? { markdown } : {}),
      ...(labels.length ? { notes: labels } : {}),
      collapsed: topic.branch === 'folded',
      structureClass: structureFromXmind(topic.structureClass),
      children: [],
    };
  };
  // Iterative walk: imported trees may be deeper than the call stack allows.
  const root = convert(sheet.rootTopic);
  const detached: TreeNode[] = [];
  const stack: Array<{ topic: XTopic; parsed: TreeNode }> = [{ topic: sheet.rootTopic, parsed: root }];
  while (stack.length) {
    const { topic, parsed } = stack.pop()!;
    if (++count > XMIND_LIMITS.maxTopics) {
      throw new AppError(413, 'XMIND_TOO_LARGE', `the XMind map has more than ${XMIND_LIMITS.maxTopics} topics`);
    }
    const children = topic.children && typeof topic.children === 'object' ? topic.children : {};
    for (const child of asArray(children.attached)) {
      if (!child || typeof child !== 'object') continue;
      const c = convert(child as XTopic);
      parsed.children!.push(c);
      stack.push({ topic: child as XTopic, parsed: c });
    }
    for (const child of asArray(children.detached)) {
      if (!child || typeof child !== 'object') continue;
      const c = convert(child as XTopic);
      // Floating topics anywhere stand alone in our maps.
      detached.push(c);
      stack.push({ topic: child as XTopic, parsed: c });
    }
  }
  const links: TreeLink[] = asArray(sheet.relationships)
    .filter((r): r is Record<string, unknown> => !!r && typeof r === 'object')
    .map((r) => ({ from: textOf(r.end1Id), to: textOf(r.end2Id), title: textOf(r.title) }))
    .filter((r) => r.from && r.to)
    .map(({ from, to, title }) => {
      const word = title.trim().toLowerCase();
      return isKnownQualifier(word) ? { from, to, qualifier: word, label: '' } : { from, to, qualifier: null, label: title };
    });
  const title = root.title.trim() || textOf(sheet.title).trim() || 'XMind';
  return { title, layoutMode: 'spatial', root, detached, links };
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
    { name: 'content.json', data: Buffer.from(JSON.stringify(content)) },
    { name: 'metadata.json', data: Buffer.from(JSON.stringify(metadata)) },
    { name: 'manifest.json', data: Buffer.from(JSON.stringify(manifest)) },
  ]);
}

/** A content-disposition value: a safe quoted ASCII name plus the exact UTF-8 title. */
export function attachmentHeader(title: string, extension: string): string {
  const ascii = title
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9 ._-]+/g, '_')
    .replace(/_+/g, '_')
    .replace(/^[\s._-]+|[\s._-]+$/g, '')
    .slice(0, 100);
  const base = ascii || 'mappa';
  const full = `${title.replace(/[\u0000-\u001f\u007f/\\]+/g, '_').slice(0, 200) || base}.${extension}`;
  const encoded = encodeURIComponent(full).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `attachment; filename="${base}.${extension}"; filename*=UTF-8''${encoded}`;
}
