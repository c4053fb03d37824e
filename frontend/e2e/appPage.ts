// The adapter every end-to-end scenario talks to, whatever runs the page (see targets.ts).
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BrowserContext, Page } from 'playwright-core';
// From the runner itself: importing 'vitest' outside a test run (the benchmarks reuse the harness) throws.
import { getCurrentTest, onTestFailed } from '@vitest/runner';

export type TargetName = 'chromium' | 'window';
export const TARGET_NAMES: readonly TargetName[] = ['chromium', 'window'];

/** A key the adapter can press: the names both drivers know. */
export type KeyName = 'Enter' | 'Escape' | 'Tab' | 'Delete' | 'F2' | 'ArrowUp' | 'ArrowDown' | '/' | '1' | '2' | '3';
export type Modifier = 'Shift' | 'Control' | 'Alt';
/** A key, alone or held with one modifier: "F2", "Control+Enter". */
export type KeyChord = KeyName | `${Modifier}+${KeyName}`;

export interface ClickOptions {
  button?: 'left' | 'right';
  /** Keys held during the click. */
  modifiers?: Modifier[];
  /** Where in the element, from its top-left corner; its centre when absent. */
  position?: { x: number; y: number };
}

/** The pointer, in the page's viewport coordinates (CSS pixels). */
export interface Mouse {
  move(x: number, y: number, steps?: number): Promise<void>;
  down(button?: 'left' | 'right'): Promise<void>;
  up(button?: 'left' | 'right'): Promise<void>;
  click(x: number, y: number, options?: { button?: 'left' | 'right'; modifiers?: Modifier[] }): Promise<void>;
  dblclick(x: number, y: number): Promise<void>;
  /** One turn of the wheel towards the user (positive) or away from them (negative), over the pointer. */
  wheel(direction: 1 | -1): Promise<void>;
}

/** An element's box in the page's viewport, in CSS pixels. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A request the page made, as the engine received it. */
export interface SeenRequest {
  method: string;
  /** The address's path, without the query. */
  path: string;
  body: string;
}

/** Splits a chord into its modifiers and its key. */
export function splitChord(chord: KeyChord): { modifiers: Modifier[]; key: KeyName } {
  const at = chord.length > 1 ? chord.indexOf('+') : -1;
  if (at <= 0) return { modifiers: [], key: chord as KeyName };
  return { modifiers: [chord.slice(0, at) as Modifier], key: chord.slice(at + 1) as KeyName };
}

export interface OpenOptions {
  /** The language the web view reports (navigator.language); default it-IT. */
  locale?: string;
  /** Local-storage entries present before the page's load; everything else in storage is gone. */
  storage?: Record<string, string>;
  /** Chromium: replace the shell's command object with a recorder (the window always has the real shell). */
  shellStub?: boolean;
  /** Chromium: leave the page unloaded so a scenario can set up interception first, then call `chromium.load`. */
  navigate?: boolean;
  /** Chromium: the engine address the page is given instead of its engine's (a closed one: the engine "down"). */
  apiBase?: string;
}

/** One call the page made on the shell's command-invocation stub. */
export interface ShellCall {
  name: string;
  args: unknown;
}

/** The page under test on one target. Selectors are CSS selectors; `tid` makes one from a test id. */
export interface AppPage {
  readonly target: TargetName;
  /** The engine the page talks to, for set-up and checks made by the test itself. */
  readonly engineUrl: string;
  /** Script errors the page reported (Chromium only records them; empty elsewhere). */
  readonly errors: string[];
  reload(): Promise<void>;
  click(selector: string, options?: ClickOptions): Promise<void>;
  dblclick(selector: string): Promise<void>;
  focus(selector: string): Promise<void>;
  /** Replaces the field's text as typing does. */
  fill(selector: string, text: string): Promise<void>;
  /** A key press aimed at an element. */
  press(selector: string, key: KeyChord): Promise<void>;
  /** A key press into whatever has the focus. */
  pressKey(key: KeyChord): Promise<void>;
  /** Types text into whatever has the focus, key by key. */
  typeText(text: string): Promise<void>;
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
  /** Whether the first match is present and shown. */
  isVisible(selector: string): Promise<boolean>;
  /** The first match's box; null when nothing matches. */
  box(selector: string): Promise<Box | null>;
  /**
   * Records from now on the page's requests whose address holds `fragment` and whose method is not GET;
   * the function gives those seen so far. A reload ends the recording.
   */
  recordWrites(fragment: string): Promise<() => Promise<SeenRequest[]>>;
  /** Real pointer input: on the window it comes from the X server, as a user's mouse does. */
  readonly mouse: Mouse;
  /** The colour of one pixel of the page as shown. */
  pixel(x: number, y: number): Promise<[number, number, number]>;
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
  /** Added to the engine's environment: the addresses of loopback stand-ins for remote services. */
  engineEnv?: Record<string, string>;
  /** Window: the shell executable to start instead of the build's (a copy with other resources). */
  shell?: string;
  /** Window: files put into the user's data folder before the shell first starts (path in it → file to copy). */
  userData?: Record<string, string>;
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

