// The feedback the page hands to the engine, and the engine's replies: declared once for both programs.
import { Type, type Static } from '@sinclair/typebox';

/** These exact values go over the wire and on to the destination. */
export const FEEDBACK_CATEGORIES = ['bug', 'richiesta', 'altro'] as const;
export type FeedbackCategory = (typeof FEEDBACK_CATEGORIES)[number];

export const FEEDBACK_LIMITS = {
  /** Characters of the message once leading and trailing blanks are ignored. */
  messageMin: 20,
  messageMax: 5000,
  contactMax: 320,
  clientMax: 40,
} as const;

/** The one client the desktop page names itself as. */
export const FEEDBACK_CLIENT = 'desktop';

/** True when the message is long enough to send: blanks around it do not count. */
export function feedbackMessageLongEnough(message: string): boolean {
  return message.trim().length >= FEEDBACK_LIMITS.messageMin;
}

/** POST /api/feedback: the message and the contact travel exactly as typed. */
export const FeedbackBody = Type.Object({
  category: Type.Unsafe<FeedbackCategory>({ type: 'string', enum: [...FEEDBACK_CATEGORIES] }),
  message: Type.String({ maxLength: FEEDBACK_LIMITS.messageMax }),
  contact: Type.String({ maxLength: FEEDBACK_LIMITS.contactMax }),
  client: Type.String({ minLength: 1, maxLength: FEEDBACK_LIMITS.clientMax }),
});
export type FeedbackBody = Static<typeof FeedbackBody>;

/** Reply of POST /api/feedback: `queued` false means the destination has it. */
export interface FeedbackSendReply {
  queued: boolean;
  pending: number;
}

/** Reply of GET /api/feedback/status. */
export interface FeedbackStatusReply {
  pending: number;
}

/** Reply of POST /api/feedback/retry. */
export interface FeedbackRetryReply {
  drained: number;
  remaining: number;
}
