! Writes the expected result files of tests/test_result_files.cpp with gfortran's own
! list-directed output, for two fixed cases:
!   kc1_ks2: k_c = 1, k_s = 2, frames 3 and 5 with prefix run1
!   kc0_ks0: k_c = 0, k_s = 0, frame 7 with prefix run2
! The input arrays are defined by the same formulas as in the test. Lines end in LF
! here; tools/results_expected.sh turns them into CR LF.
program results_expected
  use, intrinsic :: ieee_arithmetic
  implicit none
  character, parameter :: tab = char(9)
  real(8), parameter :: twopi = 6.283185307179586d0
  real(8), allocatable :: r(:), s(:), rpar(:,:), v_exp(:), v_calc(:,:), y(:,:)
  integer, allocatable :: modeset(:,:)
  real(8) :: nan, inf
  integer :: i, w

  nan = ieee_value(1d0, ieee_quiet_nan)
  inf = ieee_value(1d0, ieee_positive_inf)

  ! ---- k_c = 1, k_s = 2: six modes, five ratios
  allocate(r(5), s(5), rpar(5, 6), v_exp(6), v_calc(5, 6), y(5, 6), modeset(6, 3))
  do i = 1, 5
    r(i) = (i - 1) * 0.15d0 + 0.5d0
    rpar(i, 1) = 20.0d0 + 1.5d0 * i
    rpar(i, 2) = 1.59d0 - 0.01d0 * i
    rpar(i, 3) = -2.1d-3 * i
    rpar(i, 4) = 1.45d0 + 0.001d0 * i
    rpar(i, 5) = 3.2d-3
    rpar(i, 6) = -1.5d-5 * i
  end do
  do w = 1, 6
    v_exp(w) = 1.6d0 + 0.0123d0 * w
    modeset(w, 1) = 141 - 3 * w
    modeset(w, 2) = (w + 1) / 2
    modeset(w, 3) = mod(w + 1, 2)
    do i = 1, 5
      v_calc(i, w) = v_exp(w) + 1.0d-5 * (w - 3.5d0) * i
      y(i, w) = -2.0d-4 * w - 1.0d-5 * i
    end do
  end do
  modeset(6, 3) = 2
  call writeheaders('kc1_ks2/run1.txt', 'kc1_ks2/run1-IndexAndRadius.txt', 2, 1, &
                    'RICore = m0c + m1c*v^2', 'RIShell = m0s + m1s*v^2 + m2s*v^4')
  s = [nan, 4.0d-8, 1.0d-8, huge(1d0), inf]
  call writeoutput('kc1_ks2/run1.txt', 'kc1_ks2/run1-IndexAndRadius.txt', 3, 6, 6, 5, 2, 1)
  call writesvsr('kc1_ks2/Svsr-3-run1.txt', 5, 6)
  s = nan
  call writeoutput('kc1_ks2/run1.txt', 'kc1_ks2/run1-IndexAndRadius.txt', 5, 6, 6, 5, 2, 1)
  call writesvsr('kc1_ks2/Svsr-5-run1.txt', 5, 6)
  deallocate(r, s, rpar, v_exp, v_calc, y, modeset)

  ! ---- k_c = 0, k_s = 0: three modes, one ratio
  allocate(r(1), s(1), rpar(1, 3), v_exp(3), v_calc(1, 3), y(1, 3), modeset(3, 3))
  r(1) = 0.5d0
  s(1) = 2.5d-9
  rpar(1, :) = [12.75d0, 1.33d0, 1.6d0]
  do w = 1, 3
    v_exp(w) = 0.9d0 + 0.2d0 * (w - 1)
    v_calc(1, w) = v_exp(w) + 2.0d-6 * w
    y(1, w) = -1.0d-3 * w
    modeset(w, 1) = 50 + 10 * w
    modeset(w, 2) = w / 3 + 1
    modeset(w, 3) = mod(w, 2)
  end do
  call writeheaders('kc0_ks0/run2.txt', 'kc0_ks0/run2-IndexAndRadius.txt', 0, 0, &
                    'RICore = m0c', 'RIShell = m0s')
  call writeoutput('kc0_ks0/run2.txt', 'kc0_ks0/run2-IndexAndRadius.txt', 7, 3, 3, 1, 0, 0)
  call writesvsr('kc0_ks0/Svsr-7-run2.txt', 1, 3)

contains

  function real_text(x) result(t)
    real(8), intent(in) :: x
    character(:), allocatable :: t
    character(30) :: buf
    write(buf, *) x
    t = trim(adjustl(buf))
  end function

  function int_text(n) result(t)
    integer, intent(in) :: n
    character(:), allocatable :: t
    character(30) :: buf
    write(buf, *) n
    t = trim(adjustl(buf))
  end function

  real(8) function cauchy(nt, t, v)
    integer, intent(in) :: nt
    real(8), intent(in) :: t(0:), v
    integer :: j
    cauchy = 0.0d0
    do j = 0, nt
      cauchy = cauchy + t(j) * v**(2 * j)
    end do
  end function

  subroutine writeheaders(outputname, altoutputname, k_s, k_c, ricoretext, rishelltext)
    character(*), intent(in) :: outputname, altoutputname, ricoretext, rishelltext
    integer, intent(in) :: k_s, k_c
    character(:), allocatable :: line
    character(1) :: label
    integer :: j
    line = 'Frame' // tab // 'Outer Radius' // tab // 'Inner Radius' // tab // 'r' // tab
    do j = 0, k_c
      write(label, '(i1)') j
      line = line // 'mc' // label // tab
    end do
    do j = 0, k_s
      write(label, '(i1)') j
      line = line // 'ms' // label // tab
    end do
    line = line // 'S wavenumber^2' // tab // 'S wavelength^2' // tab // 'S wavenumber^2/J' // tab &
                // 'S wavelength^2/J'
    open(10, file=altoutputname, status='replace', action='write')
    write(10, *) line
    close(10)
    open(10, file=outputname, status='replace', action='write')
    write(10, *) 'Note: to change the RI function into one of wavelength replace v with 1/wavelength.'
    write(10, *)
    write(10, *) ricoretext
    write(10, *) rishelltext
    close(10)
  end subroutine

  subroutine writeoutput(outputname, altoutputname, cframe, cmodes, k, r_steps, k_s, k_c)
    character(*), intent(in) :: outputname, altoutputname
    integer, intent(in) :: cframe, cmodes, k, r_steps, k_s, k_c
    integer :: min_posn, j, i
    real(8) :: s_v, s_wav, a, x, vm, vp
    character(:), allocatable :: line, mtype

    min_posn = minloc(s(1:r_steps), 1)
    if (min_posn == 0) min_posn = 1
    s_v = 0.0d0
    s_wav = 0.0d0
    do i = 1, cmodes
      s_v = s_v + (v_exp(i) - v_calc(min_posn, i))**2
      s_wav = s_wav + (1.0d0 / v_exp(i) - 1.0d0 / v_calc(min_posn, i))**2
    end do

    line = int_text(cframe) // tab // real_text(rpar(min_posn, 1)) // tab // &
           real_text(r(min_posn) * rpar(min_posn, 1)) // tab // real_text(r(min_posn)) // tab
    do j = 2, k
      line = line // real_text(rpar(min_posn, j)) // tab
    end do
    line = line // real_text(s_v) // tab // real_text(s_wav) // tab // &
           real_text(s_v / dble(cmodes)) // tab // real_text(s_wav / dble(cmodes))
    open(10, file=altoutputname, status='unknown', position='append', action='write')
    write(10, *) line
    close(10)

    open(10, file=outputname, status='unknown', position='append', action='write')
    write(10, *)
    write(10, *) 'Frame:', tab, int_text(cframe)
    write(10, *) 'Outer radius, inner radius, and ratio:', tab, real_text(rpar(min_posn, 1)), tab, &
                 real_text(r(min_posn) * rpar(min_posn, 1)), tab, real_text(r(min_posn))
    line = 'Core parameters:'
    do j = 2, k_c + 2
      line = line // tab // real_text(rpar(min_posn, j))
    end do
    write(10, *) line
    line = 'Shell parameters:'
    do j = k_c + 3, k
      line = line // tab // real_text(rpar(min_posn, j))
    end do
    write(10, *) line
    write(10, *)
    write(10, *) 'Mode assignment'
    write(10, *) 'Mode number', tab, 'Mode order', tab, 'Polarization', tab, 'Wavenumber (Obs.)', tab, &
                 'Wavenumber (Calc.)', tab, 'Error', tab, 'Wavelength (Obs.)', tab, &
                 'Wavelength (Calc.)', tab, 'Error', tab, 'Core RI', tab, 'Shell RI', tab, &
                 'Linewidth (wavenumber)', tab, 'Linewidth (wavelength)'
    a = rpar(min_posn, 1)
    do i = 1, cmodes
      if (modeset(i, 3) == 0) then
        mtype = 'TE'
      else
        mtype = 'TM'
      end if
      x = twopi * a * v_calc(min_posn, i)
      vm = (x + y(min_posn, i)) / (twopi * a)
      vp = (x - y(min_posn, i)) / (twopi * a)
      write(10, *) int_text(modeset(i, 1)), tab, int_text(modeset(i, 2)), tab, mtype, tab, &
                   real_text(v_exp(i)), tab, real_text(v_calc(min_posn, i)), tab, &
                   real_text(abs(v_exp(i) - v_calc(min_posn, i))), tab, &
                   real_text(1.0d0 / v_exp(i)), tab, real_text(1.0d0 / v_calc(min_posn, i)), tab, &
                   real_text(abs(1.0d0 / v_exp(i) - 1.0d0 / v_calc(min_posn, i))), tab, &
                   real_text(cauchy(k_c, rpar(min_posn, 2:k_c + 2), v_exp(i))), tab, &
                   real_text(cauchy(k_s, rpar(min_posn, k_c + 3:k), v_exp(i))), tab, &
                   real_text(vp - vm), tab, real_text(1.0d0 / vm - 1.0d0 / vp), tab
    end do
    write(10, *)
    write(10, *) 'S -- Wavenumber^2:', tab, real_text(s_v), tab, 'Wavelength^2:', tab, real_text(s_wav)
    write(10, *) 'S/J -- Wavenumber^2:', tab, real_text(s_v / dble(cmodes)), tab, 'Wavelength^2:', tab, &
                 real_text(s_wav / dble(cmodes))
    close(10)
  end subroutine

  subroutine writesvsr(name, r_steps, cmodes)
    character(*), intent(in) :: name
    integer, intent(in) :: r_steps, cmodes
    integer :: i
    open(10, file=name, status='replace', action='write')
    write(10, *) 'r', tab, 'S/J Wavenumber^2'
    do i = 1, r_steps
      if (s(i) < huge(1d0)) write(10, *) r(i), tab, s(i) / dble(cmodes)
    end do
    close(10)
  end subroutine

end program
