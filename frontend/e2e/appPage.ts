// The adapter every end-to-end scenario talks to, whatever runs the page (see targets.ts).
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
// From the runner itself: importing 'vitest' outside a test run (the benchmarks reuse the harness) throws.
import { getCurrentTest, onTestFailed } from '@vitest/runner';
import type { ShellCall } from './harness';

export type TargetName = 'chromium' | 'window';
export const TARGET_NAMES: readonly TargetName[] = ['chromium', 'window'];

/** A key the adapter can press: the names both drivers know. */
export type KeyName = 'Enter' | 'Escape' | 'Tab' | 'Delete';

export interface OpenOptions {
  /** The language the web view reports (navigator.language); default it-IT. */
  locale?: string;
  /** Local-storage entries present before the page's load; everything else in storage is gone. */
  storage?: Record<string, string>;
  /** Chromium: replace the shell's command object with a recorder (the window always has the real shell). */
  shellStub?: boolean;
  /** Chromium: leave the page unloaded so a scenario can set up interception first, then call `chromium.load`. */
  navigate?: boolean;
}

/** The page under test on one target. Selectors are CSS selectors; `tid` makes one from a test id. */
export interface AppPage {
  readonly target: TargetName;
  /** The engine the page talks to, for set-up and checks made by the test itself. */
  readonly engineUrl: string;
  /** Script errors the page reported (Chromium only records them; empty elsewhere). */
  readonly errors: string[];
  reload(): Promise<void>;
  click(selector: string): Promise<void>;
  /** Replaces the field's text as typing does. */
  fill(selector: string, text: string): Promise<void>;
  /** A key press aimed at an element. */
  press(selector: string, key: KeyName): Promise<void>;
  /** A key press into whatever has the focus. */
  pressKey(key: KeyName): Promise<void>;
  /** Chooses the option with this value in a select. */
  select(selector: string, value: string): Promise<void>;
  /** Gives a file input one file, as picking it in the file chooser does. */
  setFile(selector: string, file: string): Promise<void>;
  /** Waits until an element matches (attached) or none does (detached). */
  waitFor(selector: string, state?: 'attached' | 'detached'): Promise<void>;
  count(selector: string): Promise<number>;
  /** The first match's textContent; null when nothing matches. */
  text(selector: string): Promise<string | null>;
  /** Every match's textContent, in document order. */
  texts(selector: string): Promise<string[]>;
  attribute(selector: string, name: string): Promise<string | null>;
  /** The value of an input or select. */
  value(selector: string): Promise<string>;
  isDisabled(selector: string): Promise<boolean>;
  /** Runs a function in the page; it takes one serialisable argument and may return a promise. */
  evaluate<R, A = undefined>(fn: (arg: A) => R | Promise<R>, arg?: A): Promise<R>;
  /** Runs `trigger`, which must make the page open a native alert or confirm, and answers it; gives its text. */
  answerDialog(accept: boolean, trigger: () => Promise<unknown>): Promise<string>;
  screenshot(file: string): Promise<void>;
  /** Chromium with shellStub: the calls the page made to the shell, in order. */
  shellCalls?: () => Promise<ShellCall[]>;
  /** Chromium: the browser's own handles, for scenarios that need what only a browser offers. */
  chromium?: { page: Page; context: BrowserContext; load(): Promise<void> };
}

export interface TargetOptions {
  /** Start an engine for the page (Chromium; the shell always starts its own). */
  engine?: boolean;
}

/** One target's fixture: started once per describe block, opened once per scenario. */
export interface Target {
  readonly name: TargetName;
  start(options?: TargetOptions): Promise<void>;
  /** The engine's address; on the window target it changes when the shell starts again. */
  readonly engineUrl: string;
  /** A fresh page: a new browser context, or the shell's window with its storage emptied. */
  open(options?: OpenOptions): Promise<AppPage>;
  stop(): Promise<void>;
}

export const tid = (id: string) => `[data-testid="${id}"]`;

const here = dirname(fileURLToPath(import.meta.url));
export const ARTIFACTS_DIR = resolve(here, '../../build/test-artifacts');

/** A file under build/test-artifacts/e2e/<target>/ named after the running test. */
export function artifactPath(target: TargetName, testName: string, extension: string): string {
  const safe = testName.replace(/[^A-Za-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 150);
  const dir = join(ARTIFACTS_DIR, 'e2e', target);
  mkdirSync(dir, { recursive: true });
  return join(dir, `${safe}.${extension}`);
}

/** Saves a screenshot of the page when the running test fails; outside a test (a benchmark), nothing. */
export function screenshotOnFailure(target: TargetName, shoot: (file: string) => Promise<void>): void {
  if (getCurrentTest() === undefined) return;
  onTestFailed(async ({ task }) => {
    const name = [task.suite?.name, task.name].filter(Boolean).join(' ');
    await shoot(artifactPath(target, name, 'png')).catch(() => undefined);
  });
}

