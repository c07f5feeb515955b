// A line that fails to draw is replaced by a short note: the conversation and the window go on.
// The line is tried again when it changes (a newer copy of it arrives).
import { Component, type ReactNode } from 'react';

export const LINE_NOT_SHOWN = 'This message could not be shown.';

interface LineBoundaryProps {
  /** The line drawn inside; a new value clears an earlier failure. */
  line: unknown;
  children: ReactNode;
}

interface LineBoundaryState {
  failedLine: unknown;
  failed: boolean;
}

export class LineBoundary extends Component<LineBoundaryProps, LineBoundaryState> {
  override state: LineBoundaryState = { failed: false, failedLine: undefined };

  static getDerivedStateFromError(): Partial<LineBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: LineBoundaryProps, state: LineBoundaryState): Partial<LineBoundaryState> | null {
    if (!state.failed) return { failedLine: props.line };
    return props.line !== state.failedLine ? { failed: false, failedLine: props.line } : null;
  }

  override componentDidCatch(error: unknown): void {
    console.warn('[tessarin] a line could not be drawn', error);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return <p className="text-xs text-[var(--tessarin-fg-muted)]">{LINE_NOT_SHOWN}</p>;
  }
}
