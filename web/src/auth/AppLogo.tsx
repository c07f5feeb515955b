// The application icon as a square image, shared by the sign-in screen, the top bar and the
// empty conversation view.
export type LogoRounding = 'none' | 'md' | 'lg' | 'xl' | '2xl' | 'full';

const ROUNDING_CLASS: Readonly<Record<LogoRounding, string>> = {
  none: 'rounded-none',
  md: 'rounded-md',
  lg: 'rounded-lg',
  xl: 'rounded-xl',
  '2xl': 'rounded-2xl',
  full: 'rounded-full',
};

export interface AppLogoProps {
  size?: number | string;
  rounded?: LogoRounding;
  alt?: string;
  className?: string;
}

export function AppLogo({ size = 32, rounded = 'lg', alt = 'Tessarin', className = '' }: AppLogoProps) {
  const length = typeof size === 'number' ? `${String(size)}px` : size;
  return (
    <img
      src="/tessarin-icon.png"
      alt={alt}
      draggable={false}
      className={`${ROUNDING_CLASS[rounded]} object-cover ${className}`.trim()}
      style={{ width: length, height: length }}
    />
  );
}
