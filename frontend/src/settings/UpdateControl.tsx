import { useReducer } from 'react';
import { appVersion } from '../foundations/appInfo';
import { useTranslate, type translate } from '../foundations/i18n';
import { invokeShellCommand, shellInvoker } from '../foundations/shell';

export type UpdatePhase =
  | { phase: 'idle' }
  | { phase: 'checking' }
  | { phase: 'available'; version: string }
  | { phase: 'upToDate'; version: string }
  | { phase: 'error'; message: string }
  | { phase: 'installing'; version: string };

export type UpdateEvent =
  | { type: 'check' }
  | { type: 'checkResult'; reply: unknown; appVersion: string }
  | { type: 'checkError'; message: string }
  | { type: 'install' }
  | { type: 'installError'; message: string };

/**
 * The control's state changes. A check is ignored while installing, and install events count only in the
 * phases that started them, so a late reply of an earlier call cannot take the control out of "installing".
 */
export function nextUpdatePhase(state: UpdatePhase, event: UpdateEvent): UpdatePhase {
  switch (event.type) {
    case 'check':
      return state.phase === 'installing' ? state : { phase: 'checking' };
    case 'checkResult': {
      const reply = event.reply as { status?: unknown; version?: unknown } | null | undefined;
      if (reply?.status === 'available') return { phase: 'available', version: String(reply.version) };
      return { phase: 'upToDate', version: event.appVersion };
    }
    case 'checkError':
      return { phase: 'error', message: event.message };
    case 'install':
      return state.phase === 'available' ? { phase: 'installing', version: state.version } : state;
    case 'installError':
      return state.phase === 'installing' ? { phase: 'error', message: event.message } : state;
  }
}

/** A failure value as text: a text as it is, an error by its message, anything else converted. */
export function updateErrorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

type Dispatch = (event: UpdateEvent) => void;

export async function checkForUpdate(dispatch: Dispatch): Promise<void> {
  dispatch({ type: 'check' });
  try {
    const reply = await invokeShellCommand('check_updates');
    dispatch({ type: 'checkResult', reply, appVersion });
  } catch (failure) {
    dispatch({ type: 'checkError', message: updateErrorText(failure) });
  }
}

export async function installUpdate(dispatch: Dispatch): Promise<void> {
  dispatch({ type: 'install' });
  try {
    // A successful install restarts the application, so a reply means nothing was pending any longer.
    await invokeShellCommand('install_update');
    dispatch({ type: 'checkResult', reply: { status: 'up_to_date' }, appVersion });
  } catch (failure) {
    dispatch({ type: 'installError', message: updateErrorText(failure) });
  }
}

function RetryButton({
  className,
  title,
  onClick,
  children,
}: {
  className: string;
  title?: string;
  onClick: () => void;
  children: string;
}) {
  return (
    <button type="button" className={className} data-testid="update-ctl" title={title} onClick={onClick}>
      <span className="update-label">{children}</span>
    </button>
  );
}

export function UpdateView({
  state,
  t,
  onCheck,
  onInstall,
}: {
  state: UpdatePhase;
  t: typeof translate;
  onCheck: () => void;
  onInstall: () => void;
}) {
  switch (state.phase) {
    case 'checking':
      return (
        <span className="update-ctl" data-testid="update-ctl" role="status">
          {t('update.checking')}
        </span>
      );
    case 'installing':
      return (
        <span className="update-ctl" data-testid="update-ctl" role="status">
          {t('update.installing')}
        </span>
      );
    case 'available':
      return (
        <span className="update-ctl update-avail" data-testid="update-ctl" role="status">
          <span className="update-note" title={t('update.available', { version: state.version })}>
            {t('update.available', { version: state.version })}
          </span>
          <button type="button" className="update-btn" data-testid="update-install" onClick={onInstall}>
            {t('update.install')}
          </button>
        </span>
      );
    case 'error':
      return (
        <RetryButton
          className="update-ctl update-btn update-warn"
          title={t('update.failedTitle', { error: state.message })}
          onClick={onCheck}
        >
          {t('update.failed', { error: state.message })}
        </RetryButton>
      );
    case 'upToDate':
      return (
        <RetryButton
          className="update-ctl update-btn"
          title={t('update.upToDateTitle', { version: state.version })}
          onClick={onCheck}
        >
          {t('update.upToDate', { version: state.version })}
        </RetryButton>
      );
    case 'idle':
      return (
        <RetryButton className="update-ctl update-btn" onClick={onCheck}>
          {t('update.check')}
        </RetryButton>
      );
  }
}

/** The header's update control: asks the shell for a newer release and installs it. Absent outside the shell. */
export function UpdateControl() {
  const t = useTranslate();
  const [state, dispatch] = useReducer(nextUpdatePhase, { phase: 'idle' } as UpdatePhase);
  if (!shellInvoker()) return null;
  return (
    <UpdateView
      state={state}
      t={t}
      onCheck={() => void checkForUpdate(dispatch)}
      onInstall={() => void installUpdate(dispatch)}
    />
  );
}
