import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readResearchConfig, type ResearchConfig } from './research-config';
import { readAiSettings, type AiSettings } from './services/ai/settings';
import { MEDIA_MAX_UPLOAD_BYTES } from '@common/media';
import { readEmbeddingSettings, type EmbeddingSettings } from './services/embeddings/settings';
import { PROBE_TIMEOUT_MS, RECOGNISE_BASE_MS } from './services/transcription/media-input';
import { ARCHIVE_HEAP_MB } from './services/source-archive';
import { TRANSFER_LIMITS, type TransferLimits } from './services/sync/backends/transfer';

// Every setting comes from the environment the shell gives the engine.
export interface EngineConfig {
  host: string;
  port: number;
  sqlitePath: string;
  mediaDir: string;
  migrationsDir: string;
  devOrigins: string[];
  whisperBin: string;
  whisperModel: string;
  ffmpegBin: string;
  ffprobeBin: string;
  production: boolean;
  research: ResearchConfig;
  ai: AiSettings;
  /** Where feedback is delivered; empty: nowhere yet (it waits in the queue). */
  feedbackUrl: string;
  /** The largest media upload; lowered only by test runs. */
  mediaUploadLimit: number;
  /** How long a probe of an upload may run; lowered only by test runs. */
  probeTimeoutMs: number;
  /** The part of the recogniser's time limit that does not grow with the audio. */
  recogniseBaseMs: number;
  /** The heap an archive import may take to be read; lowered only by test runs. */
  archiveHeapMb: number;
  /** How long a sync transfer may stall or a storage request take; lowered only by test runs. */
  syncLimits: TransferLimits;
  embedding: EmbeddingSettings;
}

// The product's feedback address, compiled in by release builds; development and test builds have none.
declare const __TESSARIND_FEEDBACK_URL__: string | undefined;
const BUILT_IN_FEEDBACK_URL = typeof __TESSARIND_FEEDBACK_URL__ === 'string' ? __TESSARIND_FEEDBACK_URL__ : '';

export class ConfigError extends Error {}

/** The folder holding the running script (the bundle's own folder, not the working directory). */
export function ownDir(): string {
  return path.dirname(fileURLToPath(import.meta.url));
}

function required(env: NodeJS.ProcessEnv, name: string): string {
  const value = env[name];
  if (value === undefined || value.trim() === '') throw new ConfigError(`missing environment variable ${name}`);
  return value;
}

export function readConfig(env: NodeJS.ProcessEnv): EngineConfig {
  const portText = required(env, 'PORT');
  if (!/^[0-9]{1,5}$/.test(portText) || Number(portText) < 1 || Number(portText) > 65535) {
    throw new ConfigError(`PORT must be a decimal port number, got "${portText}"`);
  }
  const sqlitePath = path.resolve(required(env, 'SQLITE_PATH'));
  const mediaDir = env.MEDIA_STORAGE_DIR?.trim()
    ? path.resolve(env.MEDIA_STORAGE_DIR)
    : path.join(path.dirname(path.dirname(sqlitePath)), 'media');
  const migrationsDir = env.MIGRATIONS_DIR?.trim()
    ? path.resolve(env.MIGRATIONS_DIR)
    : path.join(ownDir(), 'migrations');
  const production = env.NODE_ENV === 'production';
  // The engine has no login, so an origin exported in the user's session must never become a trusted
  // caller of the shipped engine: extra origins are for development servers and test harnesses only.
  const devOrigins = (production ? '' : (env.TESSARIND_DEV_ORIGINS ?? ''))
    .split(',')
    .map((o) => o.trim())
    // "null" is the origin of sandboxed and file pages: never a trusted caller.
    .filter((o) => o !== '' && o.toLowerCase() !== 'null');
  return {
    host: env.HOST?.trim() || '127.0.0.1',
    port: Number(portText),
    sqlitePath,
    mediaDir,
    migrationsDir,
    devOrigins,
    whisperBin: env.WHISPER_BIN?.trim() || 'whisper-cli',
    whisperModel: env.WHISPER_MODEL ?? '',
    ffmpegBin: env.FFMPEG_BIN?.trim() || 'ffmpeg',
    ffprobeBin: env.FFPROBE_BIN?.trim() || 'ffprobe',
    production,
    research: readResearchConfig(env, Number(portText), production),
    ai: readAiSettings(env),
    feedbackUrl: env.TESSARIND_FEEDBACK_URL ?? BUILT_IN_FEEDBACK_URL,
    mediaUploadLimit: production ? MEDIA_MAX_UPLOAD_BYTES : positiveInteger(env, 'TESSARIND_TEST_MEDIA_LIMIT', MEDIA_MAX_UPLOAD_BYTES),
    probeTimeoutMs: production ? PROBE_TIMEOUT_MS : positiveInteger(env, 'TESSARIND_TEST_PROBE_TIMEOUT_MS', PROBE_TIMEOUT_MS),
    recogniseBaseMs: production ? RECOGNISE_BASE_MS : positiveInteger(env, 'TESSARIND_TEST_RECOGNISE_BASE_MS', RECOGNISE_BASE_MS),
    archiveHeapMb: production ? ARCHIVE_HEAP_MB : positiveInteger(env, 'TESSARIND_TEST_ARCHIVE_HEAP_MB', ARCHIVE_HEAP_MB),
    syncLimits: production
      ? TRANSFER_LIMITS
      : { ...TRANSFER_LIMITS, stallMs: positiveInteger(env, 'TESSARIND_TEST_SYNC_STALL_MS', TRANSFER_LIMITS.stallMs) },
    embedding: readEmbeddingSettings(env),
  };
}

function positiveInteger(env: NodeJS.ProcessEnv, name: string, fallback: number): number {
  const text = env[name]?.trim();
  if (!text) return fallback;
  if (!/^[0-9]{1,15}$/.test(text)) throw new ConfigError(`${name} must be a whole number, got "${text}"`);
  return Number(text);
}
