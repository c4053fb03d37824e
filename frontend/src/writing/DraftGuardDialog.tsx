import { useEffect } from 'react';
import { useTranslate } from '../foundations/i18n';
import { Modal } from '../foundations/ui';
import type { PendingGuard } from './draftState';
import { toolButton } from './styles';

interface Props {
  guard: PendingGuard;
  fromTitle: string;
  saving: boolean;
  onStay(): void;
  onDiscard(): void;
  onSave(): void;
}

const choice = { ...toolButton, padding: '6px 12px', color: 'var(--text-primary)' };

/** Asks what to do with an unsaved draft before the selection moves on, the panel goes or the window closes; Escape stays. */
export function DraftGuardDialog({ guard, fromTitle, saving, onStay, onDiscard, onSave }: Props) {
  const t = useTranslate();
  // While the question is open, no key reaches the editor's shortcuts (which would act on the selection the
  // guard is deciding about); the buttons' own default actions still work, and Escape means Stay.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      event.stopImmediatePropagation();
      if (event.key === 'Escape') onStay();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [onStay]);
  const closing = guard.kind === 'deselect' && guard.closing === true;
  const action =
    guard.kind === 'switch'
      ? t('writing.guardActionSwitch', { to: guard.target.title })
      : t(closing ? 'writing.guardActionClose' : 'writing.guardActionDeselect');
  return (
    <Modal title={t('writing.guardAria')} onClose={onStay} testId="content-draft-guard">
      <p style={{ margin: '0 0 16px', fontSize: 13, color: 'var(--text-secondary)' }}>
        {t('writing.guardMessage', { from: fromTitle, action })}
      </p>
      <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8, flexWrap: 'wrap' }}>
        <button type="button" data-testid="content-draft-stay" style={choice} onClick={onStay}>
          {t(closing ? 'writing.guardCloseStay' : 'writing.guardStay')}
        </button>
        <button type="button" data-testid="content-draft-discard" style={choice} onClick={onDiscard}>
          {t(closing ? 'writing.guardCloseDiscard' : 'writing.guardDiscard')}
        </button>
        <button type="button" data-testid="content-draft-save" style={{ ...choice, borderColor: 'var(--ok-border)' }} onClick={onSave} disabled={saving}>
          {saving ? t('writing.saving') : t(closing ? 'writing.guardCloseSave' : 'writing.guardSave')}
        </button>
      </div>
    </Modal>
  );
}
