import type { ButtonHTMLAttributes } from 'react';
import { Icon } from '../../foundations/ui';

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> {
  testId: string;
  icon: string;
  /** Accessible name and tooltip. */
  label: string;
}

/** A square bar button showing only an icon. */
export function IconButton({ testId, icon, label, title, ...rest }: IconButtonProps) {
  return (
    <button type="button" className="bar-btn is-icon" data-testid={testId} aria-label={label} title={title ?? label} {...rest}>
      <Icon name={icon} />
    </button>
  );
}
