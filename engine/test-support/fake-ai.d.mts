// Types of the AI provider stand-ins (fake-ai.mjs) for TypeScript test suites.

export type FakeDialect = 'ollama' | 'chat' | 'messages';

export interface FakeToolCall {
  name: string;
  args: unknown;
  /** How many pieces the arguments arrive in (chat-completions and messages dialects). */
  pieces?: number;
}

export interface FakeScript {
  chunks?: string[];
  toolCalls?: FakeToolCall[];
  splitBytes?: boolean;
  resetAfter?: number;
  errorAfter?: { frames: number; message: string };
  hang?: boolean;
  hangAfter?: number;
  slowStartMs?: number;
  frameDelayMs?: number;
  status?: number;
  echoKey?: boolean;
  usage?: { in?: number; out?: number };
  once?: boolean;
}

export interface FakeRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: unknown;
  raw: string;
}

export interface FakeAi {
  port: number;
  baseUrl: string;
  requests: FakeRequest[];
  readonly aborted: number;
  readonly sentTimes: number[];
  script(next: FakeScript): void;
  /** Forgets the once-only answers no chat call took. */
  forgetQueued(): void;
  chatRequests(): FakeRequest[];
  stop(): Promise<void>;
}

export function startFakeAi(options: { dialect: FakeDialect; models?: string[]; apiKey?: string; listHang?: boolean }): Promise<FakeAi>;
