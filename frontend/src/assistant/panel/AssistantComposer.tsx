// The panel's composer: the question field with its ask (or cancel) button,
// the sharing controls while the user is at the composer or before the first
// question, and below them the active plan's actions.
import { useState, type FormEvent, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import { useTranslate } from '../../foundations/i18n';

interface ComposerProps {
  question: string;
  onQuestion(text: string): void;
  questionRef: RefObject<HTMLTextAreaElement>;
  onAsk(): void;
  /** The sharing controls, shown while the composer has the focus or `sharingShown` says so. */
  sharingControls: ReactNode;
  sharingShown: boolean;
  /** Whether an answer is streaming in, which the button then cancels. */
  cancellable: boolean;
  onCancel(): void;
  askClassName: string | undefined;
  askDisabled: boolean;
  /** The active plan's actions. */
  children?: ReactNode;
}

export function AssistantComposer(props: ComposerProps) {
  const t = useTranslate();
  const [composerFocus, setComposerFocus] = useState(false);
  const { question, onAsk } = props;

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      onAsk();
    }
  };
  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    onAsk();
  };

  return (
    <form
      className="asst-composer"
      data-testid="assistant-composer"
      onSubmit={onSubmit}
      onFocus={() => setComposerFocus(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setComposerFocus(false);
      }}
    >
      {(props.sharingShown || composerFocus) && props.sharingControls}
      <textarea
        ref={props.questionRef}
        rows={2}
        data-testid="assistant-question-input"
        placeholder={t('assistant.questionPlaceholder')}
        value={question}
        onChange={(e) => props.onQuestion(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {props.cancellable ? (
        <button type="button" data-testid="assistant-cancel" onClick={props.onCancel}>
          {t('assistant.cancel')}
        </button>
      ) : (
        <button type="submit" data-testid="assistant-ask" className={props.askClassName} disabled={props.askDisabled}>
          {t('assistant.ask')}
        </button>
      )}
      {props.children}
    </form>
  );
}
