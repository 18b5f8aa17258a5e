! Runs the read statements of plan.txt on each fixture file and writes what they assigned
! to read_results.txt, one line per statement:
!   fixture|statement number|statement|ok, end or error|message|values...
! Integers are written in decimal, reals as the 16 hex digits of their bits, texts as the
! hex codes of their characters. Every item is preset before each statement, so a value
! that a statement leaves alone shows as the preset. A fixture stops at its first failed
! statement. Usage: reads READDIR
program reads
  implicit none
  integer, parameter :: dp = kind(1.0d0)
  character(len=4096) :: dir
  character(len=2000) :: planline
  character(len=200) :: name, stmt
  character(len=200) :: words(64)
  integer :: nwords, ios, p, k

  call get_command_argument(1, dir)
  open(20, file=trim(dir)//'/plan.txt', status='old', action='read')
  open(21, file=trim(dir)//'/read_results.txt', status='replace', action='write')
  do
     read(20, '(a)', iostat=ios) planline
     if (ios /= 0) exit
     call split(planline, words, nwords)
     name = words(1)
     open(10, file=trim(dir)//'/'//trim(name), status='old', action='read')
     do k = 2, nwords
        stmt = words(k)
        call run_statement(trim(name), k - 1, trim(stmt), p)
        if (p /= 0) exit
     end do
     close(10)
  end do
  close(20)
  close(21)

contains

  subroutine split(line, w, nw)
    character(len=*), intent(in) :: line
    character(len=200), intent(out) :: w(:)
    integer, intent(out) :: nw
    integer :: i, start
    nw = 0
    i = 1
    do while (i <= len_trim(line))
       if (line(i:i) == ' ') then
          i = i + 1
          cycle
       end if
       start = i
       do while (i <= len_trim(line))
          if (line(i:i) == ' ') exit
          i = i + 1
       end do
       nw = nw + 1
       w(nw) = line(start:i - 1)
    end do
  end subroutine split

  function hex_real(x) result(h)
    real(dp), intent(in) :: x
    character(len=16) :: h
    write(h, '(Z16.16)') transfer(x, 0_8)
  end function hex_real

  function hex_text(t) result(h)
    character(len=*), intent(in) :: t
    character(len=2 * len(t)) :: h
    integer :: i
    do i = 1, len(t)
       write(h(2 * i - 1:2 * i), '(Z2.2)') ichar(t(i:i))
    end do
  end function hex_text

  function int_text(i) result(s)
    integer, intent(in) :: i
    character(len=12) :: s
    write(s, '(I0)') i
  end function int_text

  ! Runs one statement; failed is 1 after an end of file or an error.
  subroutine run_statement(fixture, number, statement, failed)
    character(len=*), intent(in) :: fixture, statement
    integer, intent(in) :: number
    integer, intent(out) :: failed
    character(len=100) :: t100
    character(len=10) :: t10
    character(len=1) :: t1
    integer :: i1, i2, i3, ios, count
    real(dp) :: r1, r2, r3
    character(len=500) :: msg, values, state

    i1 = -777
    i2 = -777
    i3 = -777
    r1 = -7.77_dp
    r2 = -7.77_dp
    r3 = -7.77_dp
    t100 = repeat('~', 100)
    t10 = repeat('~', 10)
    t1 = '~'
    msg = ''
    values = ''
    ios = 0
    select case (statement)
    case ('A1')
       read(10, '(A1)', iostat=ios, iomsg=msg) t1
       values = hex_text(t1)
    case ('T100')
       read(10, *, iostat=ios, iomsg=msg) t100
       values = hex_text(t100)
    case ('T1')
       read(10, *, iostat=ios, iomsg=msg) t1
       values = hex_text(t1)
    case ('I1')
       read(10, *, iostat=ios, iomsg=msg) i1
       values = int_text(i1)
    case ('I3')
       read(10, *, iostat=ios, iomsg=msg) i1, i2, i3
       values = trim(int_text(i1))//'|'//trim(int_text(i2))//'|'//trim(int_text(i3))
    case ('R1')
       read(10, *, iostat=ios, iomsg=msg) r1
       values = hex_real(r1)
    case ('R3')
       read(10, *, iostat=ios, iomsg=msg) r1, r2, r3
       values = hex_real(r1)//'|'//hex_real(r2)//'|'//hex_real(r3)
    case ('P5')
       read(10, *, iostat=ios, iomsg=msg) r1, r2, i1, i2, i3
       values = hex_real(r1)//'|'//hex_real(r2)//'|'//trim(int_text(i1))//'|'// &
            trim(int_text(i2))//'|'//trim(int_text(i3))
    case ('M3')
       read(10, *, iostat=ios, iomsg=msg) i1, r1, t10
       values = trim(int_text(i1))//'|'//hex_real(r1)//'|'//hex_text(t10)
    case ('COUNT')
       count = 0
       do
          read(10, *, iostat=ios) t1
          if (ios /= 0) exit
          count = count + 1
       end do
       if (ios < 0) ios = 0
       values = int_text(count)
    case default
       stop 'unknown statement'
    end select
    if (ios == 0) then
       state = 'ok'
       failed = 0
    else if (ios < 0) then
       state = 'end'
       failed = 1
    else
       state = 'error'
       failed = 1
    end if
    if (failed /= 0) values = ''
    write(21, '(a)') fixture//'|'//trim(int_text(number))//'|'//statement//'|'// &
         trim(state)//'|'//trim(msg)//'|'//trim(values)
  end subroutine run_statement

end program reads
