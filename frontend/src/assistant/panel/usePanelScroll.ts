// Where the panel's body scrolls and what takes the focus: the body follows
// the bottom while the user stays near it, and a plan that becomes ready or
// applied takes the focus, and the view, unless the user is writing.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { PlanStatus } from '../session/turnTypes';

const FOLLOW_THRESHOLD = 80;

export function usePanelScroll(followAtFirst: boolean, activeStatus: PlanStatus | null, questionRef: RefObject<HTMLTextAreaElement>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const follow = useRef(followAtFirst);
  const planCardRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  });
  const onScroll = () => {
    const el = scrollRef.current;
    if (el) follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_THRESHOLD;
  };

  const lastStatus = useRef(activeStatus);
  useEffect(() => {
    const previous = lastStatus.current;
    lastStatus.current = activeStatus;
    if (activeStatus === previous || (activeStatus !== 'ready' && activeStatus !== 'applied')) return;
    const field = questionRef.current;
    if (field && (document.activeElement === field || field.value !== '')) return;
    const card = planCardRef.current;
    if (activeStatus === 'applied') {
      const target =
        document.querySelector<HTMLElement>('[data-testid="plan-undo-all"]') ?? card?.querySelector<HTMLElement>('button') ?? field;
      target?.focus({ preventScroll: true });
    } else {
      card?.querySelector<HTMLInputElement>('[data-testid="plan-op-toggle"]:not(:disabled)')?.focus({ preventScroll: true });
    }
    const body = scrollRef.current;
    if ((previous === null || previous === 'collecting') && follow.current && body && card) {
      const above = card.getBoundingClientRect().top - body.getBoundingClientRect().top;
      body.scrollTop += above - 12;
      follow.current = false;
    }
  }, [activeStatus]);

  return { scrollRef, follow, planCardRef, onScroll };
}
