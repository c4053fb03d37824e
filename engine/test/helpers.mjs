import assert from 'node:assert/strict';
import path from 'node:path';
import Database from 'better-sqlite3';
import { startEngine } from '../test-support/start-engine.mjs';

export { startEngine };

/** The origin the shell's page sends with every request; the engine refuses a write that names none. */
export const PAGE_ORIGIN = 'tessarind://localhost';

/** One JSON request the way the page sends it; returns status, headers and the parsed body (or raw text). */
export async function call(engine, method, path, body, headers = {}) {
  const init = { method, headers: { origin: PAGE_ORIGIN, ...headers } };
  if (body !== undefined) {
    init.headers['content-type'] ??= 'application/json';
    init.body = typeof body === 'string' || body instanceof Uint8Array || body instanceof FormData ? body : JSON.stringify(body);
    if (body instanceof FormData) delete init.headers['content-type'];
  }
  const reply = await fetch(engine.baseUrl + path, init);
  const text = await reply.text();
  let json;
  try {
    json = text === '' ? undefined : JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: reply.status, headers: reply.headers, json, text };
}

/** Like call(), but fails unless the reply is 2xx; returns the parsed body. */
export async function ok(engine, method, path, body) {
  const reply = await call(engine, method, path, body);
  if (reply.status < 200 || reply.status > 299) {
    throw new Error(`${method} ${path} -> ${reply.status} ${reply.text}`);
  }
  return reply.json;
}

/** Fails unless the engine's database in `dataDir` (the engine stopped) is intact and its links all hold. */
export function assertDatabaseSound(dataDir) {
  const db = new Database(path.join(dataDir, 'db', 'tessarind.db'));
  try {
    assert.equal(db.pragma('integrity_check', { simple: true }), 'ok');
    assert.deepEqual(db.pragma('foreign_key_check'), []);
  } finally {
    db.close();
  }
}

export const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

import zlib from 'node:zlib';

import { makeZip } from '../test-support/zip-writer.mjs';

export { makeZip };

/** Reads the entries of a zip (for checking exports) with node's own inflater. */
export function readZip(buf) {
  const out = new Map();
  let eocd = buf.length - 22;
  while (eocd >= 0 && buf.readUInt32LE(eocd) !== 0x06054b50) eocd--;
  const count = buf.readUInt16LE(eocd + 10);
  let at = buf.readUInt32LE(eocd + 16);
  for (let i = 0; i < count; i++) {
    const method = buf.readUInt16LE(at + 10);
    const csize = buf.readUInt32LE(at + 20);
    const nlen = buf.readUInt16LE(at + 28);
    const elen = buf.readUInt16LE(at + 30);
    const clen = buf.readUInt16LE(at + 32);
    const local = buf.readUInt32LE(at + 42);
    const name = buf.toString('utf8', at + 46, at + 46 + nlen);
    const start = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    const raw = buf.subarray(start, start + csize);
    out.set(name, method === 8 ? zlib.inflateRawSync(raw) : raw);
    at += 46 + nlen + elen + clen;
  }
  return out;
}

/** Uploads a file the way the maps page does: one multipart field "file". */
export async function uploadXmind(engine, bytes, { field = 'file', name = 'map.xmind' } = {}) {
  const form = new FormData();
  form.append(field, new Blob([bytes], { type: 'application/octet-stream' }), name);
  return call(engine, 'POST', '/api/xmind/import', form);
}

/**
 * A generated map of any size: topic i > 0 hangs under topic parentOf(i), so that every topic has up to ten
 * children and the breadth-first order is the numbering; every seventh topic has a note, and one topic in
 * fifty starts a relationship.
 */
export const generatedTopics = {
  topicTitle: (i) => (i === 0 ? 'Radice' : `Argomento ${i} · città`),
  hasNote: (i) => i > 0 && i % 7 === 0,
  parentOf: (i) => Math.floor((i - 1) / 10),
  relationshipsOf: (count) => Array.from({ length: Math.floor(count / 50) }, (_, i) => [i * 3 + 1, i * 5 + 2]),
};

/** The generated map of `count` topics as an XMind file. */
export function xmindOf(count) {
  const { topicTitle, hasNote, parentOf, relationshipsOf } = generatedTopics;
  const topics = Array.from({ length: count }, (_, i) => ({
    id: `t${i}`,
    title: topicTitle(i),
    ...(hasNote(i) ? { notes: { plain: { content: `Nota ${i}` } } } : {}),
  }));
  for (let i = 1; i < count; i++) {
    const parent = topics[parentOf(i)];
    parent.children ??= { attached: [] };
    parent.children.attached.push(topics[i]);
  }
  const relationships = relationshipsOf(count).map(([a, b], i) => ({ id: `r${i}`, end1Id: `t${a}`, end2Id: `t${b}`, title: 'supports' }));
  return makeZip([{ name: 'content.json', data: JSON.stringify([{ id: 's', class: 'sheet', title: 'Generata', rootTopic: topics[0], relationships }]) }]);
}
