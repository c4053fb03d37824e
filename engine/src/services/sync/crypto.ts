import { Transform, type TransformCallback } from 'node:stream';
import sodium from 'sodium-native';

/** Key-derivation parameters, kept in the storage's header so every device derives the same key. */
export interface KdfParams {
  alg: 'argon2id13';
  opslimit: number;
  memlimit: number;
  salt: string; // base64
}

export function newKdfParams(): KdfParams {
  const salt = Buffer.alloc(sodium.crypto_pwhash_SALTBYTES);
  sodium.randombytes_buf(salt);
  return {
    alg: 'argon2id13',
    opslimit: sodium.crypto_pwhash_OPSLIMIT_MODERATE,
    memlimit: sodium.crypto_pwhash_MEMLIMIT_MODERATE,
    salt: salt.toString('base64'),
  };
}

/**
 * Parameters read from a storage are outside input, and the header that carries them is not authenticated
 * before the key exists: only well-formed ones are used, and none costlier than the ones this app writes, so
 * a planted header cannot make a device spend gigabytes or minutes on one derivation.
 */
export function kdfParamsProblem(value: unknown): 'malformed' | 'too-costly' | null {
  if (!value || typeof value !== 'object') return 'malformed';
  const p = value as Record<string, unknown>;
  const wellFormed =
    p.alg === 'argon2id13' &&
    Number.isInteger(p.opslimit) &&
    Number.isInteger(p.memlimit) &&
    (p.opslimit as number) >= sodium.crypto_pwhash_OPSLIMIT_MIN &&
    (p.memlimit as number) >= sodium.crypto_pwhash_MEMLIMIT_MIN &&
    typeof p.salt === 'string' &&
    Buffer.from(p.salt, 'base64').length === sodium.crypto_pwhash_SALTBYTES;
  if (!wellFormed) return 'malformed';
  const costly = (p.opslimit as number) > sodium.crypto_pwhash_OPSLIMIT_MODERATE || (p.memlimit as number) > sodium.crypto_pwhash_MEMLIMIT_MODERATE;
  return costly ? 'too-costly' : null;
}

/** The keys of one storage, each for one purpose, derived from the passphrase's master key. */
export interface SyncKeys {
  check: Buffer;
  blobs: Buffer;
  media: Buffer;
  names: Buffer;
}

const KDF_CONTEXT = Buffer.from('tsrdsync'); // exactly crypto_kdf_CONTEXTBYTES (8)
const PURPOSES = { check: 1, blobs: 2, media: 3, names: 4 } as const;

export async function deriveKeys(passphrase: string, params: KdfParams): Promise<SyncKeys> {
  const master = Buffer.alloc(sodium.crypto_kdf_KEYBYTES);
  const secret = Buffer.from(passphrase.normalize('NFC'), 'utf8');
  try {
    await sodium.crypto_pwhash_async(
      master,
      secret,
      Buffer.from(params.salt, 'base64'),
      params.opslimit,
      params.memlimit,
      sodium.crypto_pwhash_ALG_ARGON2ID13,
    );
    const sub = (id: number) => {
      const key = Buffer.alloc(32);
      sodium.crypto_kdf_derive_from_key(key, id, KDF_CONTEXT, master);
      return key;
    };
    return { check: sub(PURPOSES.check), blobs: sub(PURPOSES.blobs), media: sub(PURPOSES.media), names: sub(PURPOSES.names) };
  } finally {
    sodium.sodium_memzero(master);
    sodium.sodium_memzero(secret);
  }
}

/** A blob that fails authentication: tampered with, truncated, moved from another name or another key's. */
export class BlobRejected extends Error {
  constructor(readonly blobName: string) {
    super(`blob ${blobName} failed authentication`);
  }
}

const NONCE = sodium.crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
const TAG = sodium.crypto_aead_xchacha20poly1305_ietf_ABYTES;

/** nonce ‖ ciphertext; the blob's name is bound in as associated data, so a blob moved to another name fails. */
export function seal(key: Buffer, plaintext: Buffer, blobName: string): Buffer {
  const out = Buffer.alloc(NONCE + plaintext.length + TAG);
  const nonce = out.subarray(0, NONCE);
  sodium.randombytes_buf(nonce);
  sodium.crypto_aead_xchacha20poly1305_ietf_encrypt(out.subarray(NONCE), plaintext, Buffer.from(blobName), null, nonce, key);
  return out;
}

export function open(key: Buffer, blob: Buffer, blobName: string): Buffer {
  if (blob.length < NONCE + TAG) throw new BlobRejected(blobName);
  const plain = Buffer.alloc(blob.length - NONCE - TAG);
  try {
    sodium.crypto_aead_xchacha20poly1305_ietf_decrypt(plain, null, blob.subarray(NONCE), Buffer.from(blobName), blob.subarray(0, NONCE), key);
  } catch {
    throw new BlobRejected(blobName);
  }
  return plain;
}

const KEY_CHECK_TEXT = 'tessarind sync key check v1';
const KEY_CHECK_NAME = 'key-check';

export function keyCheckRecord(keys: SyncKeys): string {
  return seal(keys.check, Buffer.from(KEY_CHECK_TEXT), KEY_CHECK_NAME).toString('base64');
}

export function keyMatches(keys: SyncKeys, record: string): boolean {
  try {
    return open(keys.check, Buffer.from(record, 'base64'), KEY_CHECK_NAME).toString() === KEY_CHECK_TEXT;
  } catch {
    return false;
  }
}

/** A name for a medium on the storage that does not reveal its checksum (a keyed hash of it). */
export function mediaBlobName(keys: SyncKeys, checksum: string): string {
  const out = Buffer.alloc(32);
  sodium.crypto_generichash(out, Buffer.from(checksum), keys.names);
  return out.toString('hex');
}

/** A keyed fingerprint, for telling whether a passphrase was already derived without keeping it. */
export function fingerprint(text: string, key: Buffer): string {
  const out = Buffer.alloc(32);
  sodium.crypto_generichash(out, Buffer.from(text, 'utf8'), key);
  return out.toString('base64');
}

export function randomKey(): Buffer {
  const key = Buffer.alloc(32);
  sodium.randombytes_buf(key);
  return key;
}

// Media are encrypted as a stream of chunks, so a file of any size passes through a bounded buffer.
export const MEDIA_CHUNK = 64 * 1024;
const S_HEADER = sodium.crypto_secretstream_xchacha20poly1305_HEADERBYTES;
const S_ABYTES = sodium.crypto_secretstream_xchacha20poly1305_ABYTES;
const S_STATE = sodium.crypto_secretstream_xchacha20poly1305_STATEBYTES;
const TAG_MESSAGE = sodium.crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
const TAG_FINAL = sodium.crypto_secretstream_xchacha20poly1305_TAG_FINAL;

/** The encrypted size of a medium of `size` bytes: the header, then each chunk with its tag. */
export function encryptedMediaSize(size: number): number {
  const chunks = Math.max(1, Math.ceil(size / MEDIA_CHUNK));
  return S_HEADER + size + chunks * S_ABYTES;
}

/** Encrypts a byte stream; the last chunk carries the final tag so a truncated blob is refused. */
export function encryptingStream(key: Buffer, blobName: string): Transform {
  const state = Buffer.alloc(S_STATE);
  const ad = Buffer.from(blobName);
  let pending: Buffer = Buffer.alloc(0);
  let started = false;
  const start = (push: (b: Buffer) => void) => {
    if (started) return;
    started = true;
    const header = Buffer.alloc(S_HEADER);
    sodium.crypto_secretstream_xchacha20poly1305_init_push(state, header, key);
    push(header);
  };
  const sealChunk = (chunk: Buffer, tag: number) => {
    const out = Buffer.alloc(chunk.length + S_ABYTES);
    sodium.crypto_secretstream_xchacha20poly1305_push(state, out, chunk, ad, tag);
    return out;
  };
  return new Transform({
    transform(data: Buffer, _enc, done: TransformCallback) {
      start((b) => this.push(b));
      pending = pending.length ? Buffer.concat([pending, data]) : data;
      // One full chunk is always held back: only at the end is it known which chunk is the last.
      while (pending.length > MEDIA_CHUNK) {
        this.push(sealChunk(pending.subarray(0, MEDIA_CHUNK), TAG_MESSAGE));
        pending = pending.subarray(MEDIA_CHUNK);
      }
      done();
    },
    flush(done: TransformCallback) {
      start((b) => this.push(b));
      this.push(sealChunk(pending, TAG_FINAL));
      done();
    },
  });
}

/** Decrypts what encryptingStream wrote; fails on any altered, reordered, moved or missing chunk. */
export function decryptingStream(key: Buffer, blobName: string): Transform {
  const state = Buffer.alloc(S_STATE);
  const ad = Buffer.from(blobName);
  const sealed = MEDIA_CHUNK + S_ABYTES;
  let buffered: Buffer = Buffer.alloc(0);
  let started = false;
  let finished = false;
  const openChunk = (chunk: Buffer): Buffer => {
    if (finished) throw new BlobRejected(blobName);
    const out = Buffer.alloc(chunk.length - S_ABYTES);
    const tag = Buffer.alloc(1);
    try {
      sodium.crypto_secretstream_xchacha20poly1305_pull(state, out, tag, chunk, ad);
    } catch {
      throw new BlobRejected(blobName);
    }
    if (tag[0] === TAG_FINAL) finished = true;
    return out;
  };
  return new Transform({
    transform(data: Buffer, _enc, done: TransformCallback) {
      try {
        buffered = buffered.length ? Buffer.concat([buffered, data]) : data;
        if (!started) {
          if (buffered.length < S_HEADER) return done();
          sodium.crypto_secretstream_xchacha20poly1305_init_pull(state, buffered.subarray(0, S_HEADER), key);
          buffered = buffered.subarray(S_HEADER);
          started = true;
        }
        // A full sealed chunk is held back until more arrives: the last one may be exactly full.
        while (buffered.length > sealed) {
          this.push(openChunk(buffered.subarray(0, sealed)));
          buffered = buffered.subarray(sealed);
        }
        done();
      } catch (error) {
        done(error as Error);
      }
    },
    flush(done: TransformCallback) {
      try {
        if (!started || buffered.length < S_ABYTES) throw new BlobRejected(blobName);
        this.push(openChunk(buffered));
        if (!finished) throw new BlobRejected(blobName);
        done();
      } catch (error) {
        done(error as Error);
      }
    },
  });
}
