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
  /** It ran past its time limit and was killed. */
  timedOut?: boolean;
  stdout: string;
}

const TAIL = 2000;
const STDOUT_LIMIT = 1 << 20;

export interface ToolOptions {
  /** Aborting it kills the program at once. */
  signal?: AbortSignal;
  /** Wall-clock limit, after which the program is killed. */
  timeoutMs?: number;
}

/**
 * The tools lead process groups of their own, so a kill of the engine alone would not reach them: started
 * through this program, each is sent SIGKILL by the kernel when the engine ends, however it ends.
 */
const DEATH_SIGNAL_WRAPPER = 'setpriv';

/** The command line that starts `program` so that it ends with the engine (as is, where the wrapper is missing). */
export function boundToEngine(program: string, args: readonly string[], pathVariable = process.env.PATH ?? ''): [string, string[]] {
  const wrapper = findProgram(DEATH_SIGNAL_WRAPPER, pathVariable);
  return wrapper ? [wrapper, ['--pdeathsig', 'KILL', '--', program, ...args]] : [program, [...args]];
}

/**
 * Runs a program with an argument array, never through a shell, so no value of a request can become a
 * command. It leads a process group of its own, so that a kill (abort or time limit) ends whatever it
 * started too, and it is killed when the engine ends.
 */
export function runTool(bin: string, args: readonly string[], options: ToolOptions = {}): Promise<ToolRun> {
  const { signal, timeoutMs } = options;
  // Looked up first: behind the wrapper, a missing program would only show as the wrapper's exit code.
  const program = findProgram(bin);
  if (!program) return Promise.resolve({ code: null, stderrTail: '', stdout: '', startError: 'ENOENT' });
  return new Promise((resolve) => {
    let stdout = '';
    let stderrTail = '';
    let settled = false;
    let timedOut = false;
    const [command, commandArgs] = boundToEngine(program, args);
    const child = spawn(command, commandArgs, { stdio: ['ignore', 'pipe', 'pipe'], shell: false, detached: true });
    const killGroup = () => {
      if (child.pid === undefined) return;
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // The group is gone already.
      }
    };
    const onAbort = () => killGroup();
    if (signal?.aborted) queueMicrotask(killGroup);
    else signal?.addEventListener('abort', onAbort, { once: true });
    const timer =
      timeoutMs === undefined
        ? undefined
        : setTimeout(() => {
            timedOut = true;
            killGroup();
          }, timeoutMs);
    const finish = (run: ToolRun) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      resolve(run);
    };
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk: string) => {
      if (stdout.length < STDOUT_LIMIT) stdout += chunk;
    });
    child.stderr.on('data', (chunk: string) => {
      stderrTail = (stderrTail + chunk).slice(-TAIL);
    });
    child.on('error', (error: NodeJS.ErrnoException) => {
      finish({ code: null, stderrTail, stdout, startError: error.code ?? error.message });
    });
    // Whatever the program started goes with it; its output is read to the end before the run settles.
    child.on('exit', () => killGroup());
    child.on('close', (code) => finish({ code, stderrTail, stdout, ...(timedOut ? { timedOut } : {}) }));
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
