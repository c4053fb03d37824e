export { Modal, type ModalProps } from './Modal';
export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { Icon, ICON_NAMES, type IconName, type IconProps } from './Icon';
export { LanguageSelect, type LanguageSelectProps } from './LanguageSelect';
export { ThemeSelect, type ThemeSelectProps } from './ThemeSelect';
export { accentButtonStyle, primaryButtonStyle } from './buttons';
export { isModalOpen } from './modalFocus';
