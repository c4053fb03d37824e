// The tester's answer as its stream's events build it. Pure: the view only keeps the result.
import { translate } from '../foundations/i18n';

export type TesterState = 'idle' | 'streaming' | 'done' | 'error';

export interface TesterSource {
  title: string;
  url: string;
}

export interface TesterAnswer {
  state: TesterState;
  text: string;
  sources: TesterSource[];
  searching: boolean;
}

export const IDLE_ANSWER: TesterAnswer = { state: 'idle', text: '', sources: [], searching: false };
export const STREAMING_ANSWER: TesterAnswer = { state: 'streaming', text: '', sources: [], searching: false };

const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The answer after one event; events of other types change nothing. */
export function foldTesterEvent(answer: TesterAnswer, event: unknown): TesterAnswer {
  if (!event || typeof event !== 'object') return answer;
  const e = event as { type?: unknown; text?: unknown; url?: unknown; title?: unknown; message?: unknown };
  switch (e.type) {
    case 'delta':
      return nonEmpty(e.text) ? { ...answer, searching: false, text: answer.text + e.text } : answer;
    case 'tool':
      return { ...answer, searching: true };
    case 'source':
      return nonEmpty(e.url) ? { ...answer, sources: [...answer.sources, { title: nonEmpty(e.title) ? e.title : e.url, url: e.url }] } : answer;
    case 'done':
      return { ...answer, searching: false, state: 'done' };
    case 'error':
      return { ...answer, searching: false, state: 'error', text: nonEmpty(e.message) ? e.message : translate('settings.qaErrorProvider') };
    default:
      return answer;
  }
}

/**
 * The answer when the body has ended. The engine closes every answer with done or error, so a body that
 * ends without either was cut off: that is a failure, not a finished answer.
 */
export function endOfStream(answer: TesterAnswer): TesterAnswer {
  if (answer.state !== 'streaming') return answer;
  return { ...answer, searching: false, state: 'error', text: translate('settings.qaErrorProvider') };
}
