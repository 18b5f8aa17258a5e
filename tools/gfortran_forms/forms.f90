! Renders every case of doubles.i64 and integers.txt in each output form and writes one
! file per form, one record per case, in case order. Usage: forms WORKDIR OUTDIR
program forms
  implicit none
  integer, parameter :: dp = kind(1.0d0)
  character(len=4096) :: workdir, outdir
  integer(8), allocatable :: b(:)
  real(dp), allocatable :: x(:)
  integer, allocatable :: iv(:)
  integer :: n, m, i, ios
  integer(8) :: t8
  integer :: t4
  character(len=30) :: buf
  character(len=1) :: c1
  character(len=*), parameter :: progress_format = &
       '(TL10,"Fitting ratio ",F8.6," of ",F8.6,", ",F5.1," percent complete",A)'

  call get_command_argument(1, workdir)
  call get_command_argument(2, outdir)

  open(10, file=trim(workdir)//'/doubles.i64', status='old', action='read')
  n = 0
  do
     read(10, *, iostat=ios) t8
     if (ios /= 0) exit
     n = n + 1
  end do
  allocate(b(n), x(n))
  rewind(10)
  do i = 1, n
     read(10, *) b(i)
  end do
  close(10)
  x = transfer(b, x)

  open(10, file=trim(outdir)//'/integers.txt', status='old', action='read')
  m = 0
  do
     read(10, *, iostat=ios) t4
     if (ios /= 0) exit
     m = m + 1
  end do
  allocate(iv(m))
  rewind(10)
  do i = 1, m
     read(10, *) iv(i)
  end do
  close(10)

  call open_out(11, 'list_real.txt')
  call open_out(12, 'number_text_real.txt')
  call open_out(13, 'f20_3.txt')
  call open_out(14, 'f8_6.txt')
  call open_out(15, 'f5_1.txt')
  call open_out(16, 'progress.txt')
  do i = 1, n
     write(11, *) x(i)
     write(buf, *) x(i)
     write(12, '(a)') trim(adjustl(buf))
     write(13, '(F20.3)') x(i)
     write(14, '(F8.6)') x(i)
     write(15, '(F5.1)') x(i)
     write(16, progress_format, advance='no') x(i), x(mod(i, n) + 1), x(mod(i + 1, n) + 1), char(13)
     write(16, '(a)') ''
  end do
  do i = 11, 16
     close(i)
  end do

  call open_out(11, 'list_integer.txt')
  call open_out(12, 'number_text_integer.txt')
  call open_out(13, 'i1.txt')
  do i = 1, m
     write(11, *) iv(i)
     write(buf, *) iv(i)
     write(12, '(a)') trim(adjustl(buf))
     write(c1, '(i1)') iv(i)
     write(13, '(a)') c1
  end do
  close(11)
  close(12)
  close(13)

  ! Records of several items: the separator rule between texts, numbers and tabs.
  call open_out(11, 'list_mixed.txt')
  write(11, *) 'Frame:', char(9), 'abc'
  write(11, *) 0.5_dp, char(9), 1.0_dp
  write(11, *)
  write(11, *) 5, 'x', 2.5_dp, 'a', 'b', -7
  write(11, *) ' lead', 'trail  ', 3
  write(11, *) 1.0_dp, 2.0_dp, 3
  write(11, *) 'a'
  write(11, *) -2147483647 - 1, 'z', -0.0_dp
  write(11, *) char(9), 1.0e-5_dp, char(9), 'end'
  write(11, *) 'Frame', char(9), 'Outer Radius', char(9)
  write(11, *) '', 'x'
  write(11, *) 1, ''
  write(11, *) 'mc', '0', char(9), 'ms', '1'
  close(11)

contains

  subroutine open_out(u, name)
    integer, intent(in) :: u
    character(len=*), intent(in) :: name
    open(u, file=trim(outdir)//'/'//name, status='replace', action='write')
  end subroutine open_out

end program forms
