// The part of sodium-native's interface the sync uses (the package ships no type declarations).
declare module 'sodium-native' {
  type Bytes = Uint8Array;
  export const crypto_pwhash_SALTBYTES: number;
  export const crypto_pwhash_ALG_ARGON2ID13: number;
  export const crypto_pwhash_OPSLIMIT_MODERATE: number;
  export const crypto_pwhash_MEMLIMIT_MODERATE: number;
  export const crypto_pwhash_OPSLIMIT_MIN: number;
  export const crypto_pwhash_MEMLIMIT_MIN: number;
  export const crypto_pwhash_OPSLIMIT_MAX: number;
  export const crypto_pwhash_MEMLIMIT_MAX: number;
  export function crypto_pwhash_async(out: Bytes, passwd: Bytes, salt: Bytes, ops: number, mem: number, alg: number): Promise<void>;
  export const crypto_kdf_KEYBYTES: number;
  export const crypto_kdf_CONTEXTBYTES: number;
  export function crypto_kdf_derive_from_key(sub: Bytes, id: number, ctx: Bytes, key: Bytes): void;
  export const crypto_aead_xchacha20poly1305_ietf_NPUBBYTES: number;
  export const crypto_aead_xchacha20poly1305_ietf_ABYTES: number;
  export function crypto_aead_xchacha20poly1305_ietf_encrypt(c: Bytes, m: Bytes, ad: Bytes | null, nsec: null, npub: Bytes, k: Bytes): number;
  export function crypto_aead_xchacha20poly1305_ietf_decrypt(m: Bytes, nsec: null, c: Bytes, ad: Bytes | null, npub: Bytes, k: Bytes): number;
  export const crypto_secretstream_xchacha20poly1305_STATEBYTES: number;
  export const crypto_secretstream_xchacha20poly1305_HEADERBYTES: number;
  export const crypto_secretstream_xchacha20poly1305_ABYTES: number;
  export const crypto_secretstream_xchacha20poly1305_TAG_MESSAGE: number;
  export const crypto_secretstream_xchacha20poly1305_TAG_FINAL: number;
  export function crypto_secretstream_xchacha20poly1305_init_push(state: Bytes, header: Bytes, key: Bytes): void;
  export function crypto_secretstream_xchacha20poly1305_push(state: Bytes, c: Bytes, m: Bytes, ad: Bytes | null, tag: number): number;
  export function crypto_secretstream_xchacha20poly1305_init_pull(state: Bytes, header: Bytes, key: Bytes): void;
  export function crypto_secretstream_xchacha20poly1305_pull(state: Bytes, m: Bytes, tag: Bytes, c: Bytes, ad: Bytes | null): number;
  export const crypto_generichash_BYTES: number;
  export function crypto_generichash(out: Bytes, input: Bytes, key?: Bytes): void;
  export function randombytes_buf(buf: Bytes): void;
  export function sodium_memzero(buf: Bytes): void;
  export function sodium_memcmp(a: Bytes, b: Bytes): boolean;
}
