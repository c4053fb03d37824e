import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export interface ToolRun {
  /** Exit code, or null when a signal ended it. */
  code: number | null;
  /** The end of its error output, kept for the engine's own diagnosis only. */
  stderrTail: string;
  /** The program could not be started (missing, not executable). */
  startError?: string;
  stdout: string;
}

const TAIL = 2000;
const STDOUT_LIMIT = 1 << 20;

/**
 * Runs a program with an argument array, never through a shell, so no value of a request can become a
 * command. Aborting the signal kills it at once.
 */
export function runTool(bin: string, args: readonly string[], signal?: AbortSignal): Promise<ToolRun> {
  return new Promise((resolve) => {
    let stdout = '';
    let stderrTail = '';
    let settled = false;
    const child = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'], shell: false, signal, killSignal: 'SIGKILL' });
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk: string) => {
      if (stdout.length < STDOUT_LIMIT) stdout += chunk;
    });
    child.stderr.on('data', (chunk: string) => {
      stderrTail = (stderrTail + chunk).slice(-TAIL);
    });
    child.on('error', (error: NodeJS.ErrnoException) => {
      if (settled) return;
      if (error.name === 'AbortError') return; // 'close' follows with the kill
      settled = true;
      resolve({ code: null, stderrTail, stdout, startError: error.code ?? error.message });
    });
    child.on('close', (code) => {
      if (settled) return;
      settled = true;
      resolve({ code, stderrTail, stdout });
    });
  });
}

/** Where a program named bare or by path would be started from, or null when there is none to run. */
export function findProgram(bin: string, pathVariable = process.env.PATH ?? ''): string | null {
  const runnable = (file: string) => {
    try {
      const stat = fs.statSync(file);
      if (!stat.isFile()) return false;
      fs.accessSync(file, fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  };
  if (bin.includes('/')) return runnable(bin) ? path.resolve(bin) : null;
  for (const dir of pathVariable.split(':')) {
    const candidate = path.join(dir || '.', bin);
    if (runnable(candidate)) return candidate;
  }
  return null;
}
