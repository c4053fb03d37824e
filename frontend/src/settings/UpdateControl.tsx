/** Placeholder for the update control beside the version; it talks to the shell's update commands later. */
export function UpdateControl() {
  return <span className="update-ctl" data-testid="update-ctl" />;
}
