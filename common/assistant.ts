// The assistant's question and the stream that answers it, declared once for the engine and the page.
import { Type, type Static } from '@sinclair/typebox';
import { idText } from './bodies';

const oneOf = <T extends string>(values: readonly T[]) => Type.Unsafe<T>({ type: 'string', enum: [...values] });

export const MAP_SCOPES = ['titles', 'titles+content'] as const;
export type MapScope = (typeof MAP_SCOPES)[number];

/** What the user agreed to share about the open map. */
export const MapContextBody = Type.Object(
  {
    mapId: idText,
    include: oneOf<MapScope>(MAP_SCOPES),
    confirmed: Type.Boolean(),
    focusNodeId: Type.Optional(idText),
    cosmoSummary: Type.Optional(Type.String({ maxLength: 8000 })),
  },
  { additionalProperties: false },
);
export type MapContextBody = Static<typeof MapContextBody>;

export const HistoryMessage = Type.Object({
  role: oneOf<'user' | 'assistant'>(['user', 'assistant']),
  content: Type.String({ maxLength: 200_000 }),
});
export type HistoryMessage = Static<typeof HistoryMessage>;

/** POST /api/ai/qa. Fields without a value are left out; the settings tester sends only the first few. */
export const AssistantRequest = Type.Object(
  {
    lang: Type.Optional(oneOf<'it' | 'en'>(['it', 'en'])),
    provider: Type.String({ minLength: 1, maxLength: 100 }),
    model: Type.String({ minLength: 1, maxLength: 300 }),
    question: Type.String({ minLength: 1, maxLength: 20_000 }),
    draft: Type.Optional(Type.Boolean()),
    webSearchQuery: Type.Optional(Type.String({ minLength: 2, maxLength: 400 })),
    webSearchDeep: Type.Optional(Type.Boolean()),
    mapContext: Type.Optional(MapContextBody),
    documentSummary: Type.Optional(Type.String({ maxLength: 20_000 })),
    history: Type.Optional(Type.Array(HistoryMessage, { maxItems: 400 })),
  },
  { additionalProperties: false },
);
export type AssistantRequest = Static<typeof AssistantRequest>;

/** POST /api/ai/probe-tools. The key is used for this one request and kept nowhere. */
export const ToolProbeBody = Type.Object(
  {
    provider: Type.String({ minLength: 1, maxLength: 100 }),
    model: Type.String({ maxLength: 300 }),
    apiKey: Type.Optional(Type.String({ maxLength: 1000 })),
  },
  { additionalProperties: false },
);
export type ToolProbeBody = Static<typeof ToolProbeBody>;

export const STREAM_EVENT_TYPES = ['delta', 'tool', 'source', 'proposal', 'warning', 'outline', 'done', 'error'] as const;
export type StreamEventType = (typeof STREAM_EVENT_TYPES)[number];

export const PROPOSAL_TYPES = ['node', 'move', 'rename', 'delete', 'link', 'content', 'citation'] as const;
export type ProposalType = (typeof PROPOSAL_TYPES)[number];

/** One event of the answer stream; every member beyond `type` is what the page may read of it. */
export type StreamEvent =
  | { type: 'delta'; text: string }
  | { type: 'tool'; name: string; args?: { q?: string } }
  | { type: 'source'; url: string; title?: string }
  | ({ type: 'proposal'; proposalType: ProposalType | string; step: number; note?: string } & Record<string, unknown>)
  | { type: 'warning'; message: string; step: number; code: string }
  | { type: 'outline'; refs: Record<string, string> }
  | { type: 'done' }
  | { type: 'error'; code: string; message: string; provider?: string; apiKeyEnv?: string };

/** Outline references the page reads: "#" and one to three digits. */
export const OUTLINE_REF = /^#[0-9]{1,3}$/;
export const MAX_OUTLINE_REFS = 999;
